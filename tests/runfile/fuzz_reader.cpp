// libFuzzer target: any text given to the run-file reader is either refused
// with its report or gives a map of the shape its integer block names; the
// number conversions take any text. Built only with -DKAVEX_FUZZ=ON and clang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "runfile/reader.h"
#include "runfile/runfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kx::Text text(reinterpret_cast<const char*>(data), size);
    kx::RunHeader h;
    kx::Num map;
    long Pline = 0;
    if (kx::parserun(text, h, map, Pline)) {
        if (!map.isMatrix() || map.rows() * map.cols() != map.size() || map.empty()) std::abort();
        if (h.TransScat != "Scattering" && h.TransScat != "Transmission") std::abort();
    }
    kx::Num m = kx::txtnum(text);
    if (m.isMatrix() && m.rows() * m.cols() != m.size()) std::abort();
    kx::Num c = kx::charnum(text);
    if (c.isMatrix() && c.cols() != c.size()) std::abort();
    return 0;
}
