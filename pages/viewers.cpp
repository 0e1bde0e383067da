// The viewer step and the pacing of the map pictures.
#include "pages/viewers.h"

#include <cstdio>

#include "util/numtext.h"
#include "util/text.h"

namespace kx {

namespace {

struct ViewerRow {
    const char* name;  // window name
    const char* file;  // watched PostScript file
    const char* opts;  // options after the file
};

// One row per viewer, in slot order.
const ViewerRow kViewers[3] = {
    {"Kavex: I(x,y)", "runmap.ps", "-acrop -raw -ge 395x395+10+10 -poll -im -ig +2000+0"},
    {"Kavex: Parameters", "param.ps", "-acrop -raw -ge +413+10 -poll -im -ig +2000+0"},
    {"Kavex: I(q)", "radial.ps", "-acrop -rotate -90 -ge 591x310+10+428 -poll -im -ig +2000+0"},
};

Text viewertext(Viewer w, const Text& quote) {
    const ViewerRow& r = kViewers[static_cast<int>(w)];
    return "xv -name " + quote + r.name + quote + " " + r.file + " " + r.opts;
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

void waituntil(double Time, const World& env) {
    double Sec = Time - env.clock();
    if (Sec <= 0) return;
    env.sleep(Sec);
}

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
    xv.ShProcN[static_cast<int>(w)] = ProcN.empty() ? 0 : static_cast<long>(ProcN.v.front());
    if (w == Viewer::Map) xv.DelayXV = 10;
}

}  // namespace kx
