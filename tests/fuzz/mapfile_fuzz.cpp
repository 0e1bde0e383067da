// Fuzz target for the map-file reader: any text is either refused as a length
// failure or gives a real matrix of its rows, one row per line of numbers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "reduce/mapfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kx::Text text(reinterpret_cast<const char*>(data), size);
    const auto m = kx::readnumtext(text, "fuzz.map");
    if (!m) return 0;
    if (m->type != kx::Elt::Real) std::abort();
    if (m->isMatrix()) {
        if (m->rows() * m->cols() != m->size()) std::abort();
        std::size_t lines = 1;
        for (char c : text) lines += c == '\n';
        if (m->rows() > lines) std::abort();
    } else if (m->size() != 1 || m->v[0] != 0) {
        std::abort();  // only an empty text gives the single value 0
    }
    return 0;
}
