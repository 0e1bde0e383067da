// Ending the page viewers: those an earlier run in this directory left, and
// those this run recorded that still run their viewer.
#include "pages/killxv.h"

#include <algorithm>
#include <array>

#include "pages/viewers.h"

namespace kx {

void killxv(const World& env) {
    std::array<Num, kPageCount> found;
    for (const PageRow& p : kPages) found[slotof(p.slot)] = env.getprocn(xvlookup(p.slot));
    for (const Num& n : found) env.killproc(n);
}

Num recordedviewers(const XvState& xv, const World& env) {
    std::vector<double> ends;
    for (const PageRow& p : kPages) {
        const long pid = xv.ShProcN[slotof(p.slot)];
        if (pid == 0) continue;
        const Num running = env.getprocn(xvlookup(p.slot));
        if (std::find(running.v.begin(), running.v.end(), static_cast<double>(pid)) != running.v.end())
            ends.push_back(static_cast<double>(pid));
    }
    return Num::vector(ends, Elt::Int);
}

}  // namespace kx
