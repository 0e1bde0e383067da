// show and analyse over a list of runs, one run (or pair) per pass of the
// command loop: the pacing gate, follow mode with ckfile, the failure pause,
// keeping, the log line and the print mark.
#include "control/runs.h"

#include <cstdio>

#include "control/commands.h"
#include "control/log.h"
#include "pages/keep.h"
#include "pages/print.h"
#include "pages/viewers.h"
#include "reduce/show.h"
#include "runfile/runfile.h"
#include "util/numtext.h"
#include "util/sys.h"
#include "util/text.h"

namespace kx {

namespace {

constexpr long LastReferenceRun = 800;  // runs up to this number are read from BGPath
constexpr double FollowSleep = 10;      // before each look for an awaited run file
constexpr double FailureSleep = 5;      // after a run that could not be shown

// Follow mode as the run steps test it: blanks removed, case kept.
bool followexact(const Kavex& k) { return noblanks(getvalue(k.Tbl, "Follow")) == "on"; }

Text numbertext(long n) { return noblanks(format(Num::scalar(double(n), Elt::Int))); }

void aftershown(Kavex& k) {
    NumorQueue& r = k.Loop.Runs;
    const long numor = *k.Run.Numor;
    keepiq(k.Tbl, k.Run, "Show", *k.Run.Iq);
    keepps(k.Tbl, k.Run);
    if (r.Numors.empty() && followexact(k)) r.Numors = {numor + 1};
    fdlog(k.Tbl, k.Loop.Windows.FdCNut, "Shown: " + numbertext(numor) + EOL);
    r.ShowPrinting = true;
    r.AnalysePrinting = false;
}

void afternotshown(Kavex& k) {
    NumorQueue& r = k.Loop.Runs;
    if (r.Numors.empty() && followexact(k)) r.Numors = {*k.Run.Numor};
    kx::sleep(FailureSleep);
}

void notavailable(const char* what) {
    std::printf(" ... kavex: %s: not available in this build\n", what);
    std::fflush(stdout);
}

}  // namespace

void cmd_show(Kavex& k, const Text& Arg) {
    NumorQueue& r = k.Loop.Runs;
    const Num n = numorlist(Num::emptyvec(), Arg, k.Tbl, k.Setup);
    r.Numors.assign(n.v.begin(), n.v.end());
    r.Analysing = false;
    r.Showing = true;
    echoline(k);
    runstep(k);
}

void runstep(Kavex& k) {
    NumorQueue& r = k.Loop.Runs;
    // The pacing gate; a clock set back never holds the show longer than DelayXV.
    if (xvowed(k.Xv, kx::clock()) > 0) return;
    if (r.Numors.empty()) return;  // a list that named no run: nothing to take
    const long numor = r.Numors.front();
    r.Numors.erase(r.Numors.begin());
    k.Run.Numor = numor;
    r.VPath = numor <= LastReferenceRun ? k.Setup.BGPath : k.Setup.Path;
    writefile("paramfoot.qtf", footer(TxtRawData));
    followcheck(k);
}

void followcheck(Kavex& k) {
    NumorQueue& r = k.Loop.Runs;
    if (!k.Run.Numor) {  // nothing awaited: a wait can only follow a run step
        r.Waiting = false;
        return;
    }
    const long numor = *k.Run.Numor;
    if (followexact(k)) {
        r.Waiting = true;
        r.NumorT = numortext(numor);
        if (r.VPath.empty() || r.VPath.back() != '/') r.VPath += '/';
        kx::sleep(FollowSleep);
        shell("ckfile " + r.VPath + r.NumorT);
        r.Existance.clear();
        for (char c : readfile("existance.flg"))
            if (c != EOL) r.Existance += c;
        if (sameword(r.Existance, "existsnot")) return;
    }
    r.Waiting = false;
    ShowState s{k.Run, k.Xv, k.Gr, k.Tbl, k.Setup, k.V};
    if (shownumors(s, r.VPath, Num::vector({double(numor)}, Elt::Int)) == 1)
        aftershown(k);
    else
        afternotshown(k);
}

void cmd_analyse(Kavex& k, const Text&) {
    k.Loop.Runs.Numors.clear();
    k.Loop.Runs.NumorsA.clear();
    notavailable("analyse");
}

void pairstep(Kavex& k) {
    k.Loop.Runs.Numors.clear();
    k.Loop.Runs.NumorsA.clear();
}

void printstep(Kavex& k) {
    printcurrent(k);
    k.Loop.Runs.ShowPrinting = k.Loop.Runs.AnalysePrinting = false;
}

void printcurrent(Kavex& k) { printpage(k.Tbl, k.Run, k.V); }

}  // namespace kx
