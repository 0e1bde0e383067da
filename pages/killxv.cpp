// Ending the page viewers: those an earlier run in this directory left, and
// those this run recorded that still run their viewer.
#include "pages/killxv.h"

#include <algorithm>

#include "pages/viewers.h"

namespace kx {

namespace {
constexpr Viewer kViewers[] = {Viewer::Map, Viewer::Param, Viewer::Iq};
}

void killxv(const World& env) {
    Num found[3];
    for (int i = 0; i < 3; ++i) found[i] = env.getprocn(xvlookup(kViewers[i]));
    for (const Num& n : found) env.killproc(n);
}

Num recordedviewers(const XvState& xv, const World& env) {
    std::vector<double> ends;
    for (int i = 0; i < 3; ++i) {
        const long pid = xv.ShProcN[i];
        if (pid == 0) continue;
        const Num running = env.getprocn(xvlookup(kViewers[i]));
        if (std::find(running.v.begin(), running.v.end(), static_cast<double>(pid)) != running.v.end())
            ends.push_back(static_cast<double>(pid));
    }
    return Num::vector(ends, Elt::Int);
}

}  // namespace kx
