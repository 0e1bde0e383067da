// Fuzz target for numor lists: whatever the list holds (ranges, commas, item
// names, signs, exponents), every run it gives is a whole number in
// 0..999999. A blank list asks the shell for the newest run file and is left
// out; so are lists whose ranges would name more than 10000 runs.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "lib/realworld.h"
#include "params/vartbl.h"
#include "runfile/runfile.h"
#include "util/numtext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 32) return 0;
    const kx::Text list(reinterpret_cast<const char*>(data), size);
    if (list.find_first_not_of(' ') == kx::Text::npos) return 0;
    // Ranges of more than 10000 runs cost time and prove nothing more: left out,
    // judged by the numbers each word holds as numorlist reads them.
    {
        std::size_t p = 0;
        const kx::Text& t = list;
        while (p < t.size()) {
            while (p < t.size() && (t[p] == ' ' || t[p] == ',')) ++p;
            std::size_t e = p;
            while (e < t.size() && t[e] != ' ' && t[e] != ',') ++e;
            kx::Text w = t.substr(p, e - p);
            for (char& c : w)
                if (c == '.' || c == '-') c = ' ';
            bool all = true;
            const kx::Num n = kx::execute(w, all);
            if (n.size() >= 2 && !(std::fabs(n.v.back() - n.v.front()) <= 10000)) return 0;
            p = e;
        }
    }
    static const kx::World& real = kxtest::realworld();
    static const kx::VarTbl table = [] {
        kx::VarTbl t;
        kx::tbl(t, 0, "Runs = 100 102\nBad = st600\nEmpty =\nNeg = _5 3\nBig = 1E9\nReal = 2.5 4\n", real);
        return t;
    }();
    static const kx::InstrSetup setup{"/nonexistent/", "/nonexistent/", 7.5};
    const kx::Num runs = kx::numorlist(kx::Num::emptyvec(), list, table, setup, real);
    if (runs.rank() != 1 || runs.shape[0] != runs.size()) std::abort();
    for (double r : runs.v)
        if (!(r >= 0 && r <= 999999) || r != std::floor(r)) std::abort();
    return 0;
}
