// Placeholder until the show and analyse drivers are joined to the loop:
// every entry says plainly that nothing was reduced, and leaves the run
// list empty so that the scheduler never comes back here.
#include "control/runs.h"

#include <cstdio>

namespace kx {

namespace {
void notavailable(const char* what) {
    std::printf(" ... kavex: %s: not available in this build\n", what);
    std::fflush(stdout);
}
}  // namespace

void cmd_show(Kavex& k, const Text&) {
    k.Loop.Runs.Numors.clear();
    notavailable("show");
}
void cmd_analyse(Kavex& k, const Text&) {
    k.Loop.Runs.Numors.clear();
    k.Loop.Runs.NumorsA.clear();
    notavailable("analyse");
}
void runstep(Kavex& k) { k.Loop.Runs.Numors.clear(); }
void followcheck(Kavex& k) { k.Loop.Runs.Waiting = false; }
void pairstep(Kavex& k) { k.Loop.Runs.Numors.clear(); k.Loop.Runs.NumorsA.clear(); }
void printstep(Kavex& k) {
    printcurrent(k);
    k.Loop.Runs.ShowPrinting = k.Loop.Runs.AnalysePrinting = false;
}
void printcurrent(Kavex&) { notavailable("print"); }

}  // namespace kx
