// The viewer step and the pacing of the map pictures.
#include "pages/viewers.h"

#include <cstdio>

#include "util/numtext.h"
#include "util/text.h"

namespace kx {

namespace {

Text viewertext(Viewer w, const Text& quote) {
    const PageRow& r = pagerow(w);
    return "xv -name " + quote + r.window + quote + " " + r.ps + " " + r.opts;
}

// The process numbers as one line of 7-column fields; empty when there are none.
void printprocn(const Num& procn) {
    if (procn.empty()) return;
    std::printf("%s\n", format(procn).c_str());
    std::fflush(stdout);
}

}  // namespace

Text xvcall(Viewer w) { return viewertext(w, "\""); }
Text xvlookup(Viewer w) { return viewertext(w, ""); }

Text startinglookup(const Text& start) {
    Text t = start;
    for (char& c : t)
        if (c == '"') c = '.';
    return t;
}

Text xvstarting(Viewer w) { return startinglookup(xvcall(w)); }

double xvowed(XvState& xv, double now) {
    if (now < xv.TimeMarkXV) xv.TimeMarkXV = now;
    const double owed = xv.TimeMarkXV + xv.DelayXV - now;
    return owed > 0 ? owed : 0;
}

void startxv(XvState& xv, int V, Viewer w, const World& env) {
    if (xv.NoDisplay) return;
    const Text lookup = xvlookup(w);
    Num ProcN = env.getprocn(lookup);
    if (!ProcN.empty()) return;
    // A viewer started now would outlive the session that quit is ending.
    if (env.stopping()) return;
    vshow(V, Text("  ... starting xv in polling mode ..."));
    env.shell(xvcall(w) + " &");
    env.sleep(0.2);
    ProcN = env.getprocn(lookup);
    if (ProcN.size() != 1) {
        printprocn(ProcN);
        env.sleep(0.5);
        ProcN = env.getprocn(lookup);
        printprocn(ProcN);
    }
    xv.ShProcN[slotof(w)] = ProcN.empty() ? 0 : static_cast<long>(ProcN.v.front());
    if (w == Viewer::Map) xv.DelayXV = 10;
}

}  // namespace kx
