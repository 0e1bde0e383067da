// libFuzzer target: the run-file parser on the bytes in memory. Any text is
// either refused with its report or gives a map of the shape its integer block
// names, filled with counts, and parses the same when read in pieces; the
// number conversions take any short text. Built only
// with -DKAVEX_FUZZ=ON and clang.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "runfile/reader.h"
#include "runfile/runfile.h"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

// The notices of the number reader go to standard error: buffered, they cost
// no system call each.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char buf[1 << 16];
    std::setvbuf(stderr, buf, _IOFBF, sizeof buf);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kx::Text text(reinterpret_cast<const char*>(data), size);
    kx::RunHeader h;
    kx::Num map;
    long Pline = 0;
    if (kx::parserun(text, h, map, Pline)) {
        check(map.isMatrix() && map.type == kx::Elt::Int && !map.empty());
        check(map.rows() * map.cols() == map.size());
        for (double x : map.v) check(x == std::floor(x) && x >= -2147483648.0 && x <= 2147483647);
        check(h.TransScat == "Scattering" || h.TransScat == "Transmission");
        check(h.User.size() <= 10 && h.Date.size() <= 10 && h.Experiment.size() <= 39 && h.Sample.size() <= 20);
        // A second parse into the same storage gives the same map.
        kx::Num again = map;
        long P2 = 0;
        kx::RunHeader h2;
        check(kx::parserun(text, h2, again, P2) && again.v == map.v && again.shape == map.shape);
    } else {
        check(map.empty());
    }
    // Read in pieces of a size the bytes choose, the same text parses the same.
    {
        const std::size_t k = size ? 1 + data[size - 1] % 97 : 1;
        std::size_t at = 0;
        kx::PieceReader in;
        in.size = size;
        in.read = [&](char* buf, std::size_t n, kx::Text&) -> long {
            const std::size_t m = std::min({n, k, size - at});
            std::copy_n(text.data() + at, m, buf);
            at += m;
            return long(m);
        };
        kx::RunHeader hp;
        kx::Num inpieces;
        long Pp = 0;
        kx::Text refused;
        kx::RunWindow window;
        const kx::RunParse r = kx::parserun(in, window, hp, inpieces, Pp, refused);
        check(size == 0 ? r == kx::RunParse::Empty : (r == kx::RunParse::Good) == !map.empty());
        check(inpieces.v == map.v && inpieces.shape == map.shape);
        if (r == kx::RunParse::Good) check(hp.User == h.User && hp.Sample == h.Sample && hp.Det == h.Det);
    }
    // The number conversions on their own, on short texts (on long ones the
    // parser above has them already, block by block).
    if (size > 256) return 0;
    kx::Num m = kx::txtnum(text);
    check(!m.isMatrix() || m.rows() * m.cols() == m.size());
    kx::Num c = kx::charnum(text);
    check(!c.isMatrix() || c.cols() == c.size());
    return 0;
}
