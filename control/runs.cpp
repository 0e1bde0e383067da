// show and analyse over a list of runs, one run (or pair) per pass of the
// command loop: the pacing gate, follow mode with ckfile, the failure pause,
// keeping (and saying what could not be kept), the log line and the print mark.
#include "control/runs.h"

#include <iostream>
#include <vector>

#include "control/commands.h"
#include "control/log.h"
#include "pages/drawn.h"
#include "pages/keep.h"
#include "pages/print.h"
#include "pages/viewers.h"
#include "reduce/analyse.h"
#include "reduce/show.h"
#include "runfile/runfile.h"
#include "util/numtext.h"
#include "util/shelltext.h"
#include "util/text.h"

namespace kx {

namespace {

constexpr long LastReferenceRun = 800;  // runs up to this number are read from BGPath
constexpr double FollowSleep = 10;      // before each look for an awaited run file
constexpr double FailureSleep = 5;      // after a run that could not be shown

// Follow mode as the run steps test it: blanks removed, case kept.
bool followexact(const Kavex& k) { return switchon(k.Tbl, "Follow"); }

Text numbertext(long n) { return numberword(double(n), Elt::Int); }

// Keeps the pages of the run in work, after its table (failed: what of the
// table could not be kept); each file that could not be kept is said in a
// line of its own, on standard output and in the log window (once where that
// window's lines go to standard output).
void keepfiles(Kavex& k, std::vector<NotKept> failed) {
    for (NotKept& f : keepps(k.Tbl, k.Run, k.W, k.Xv)) failed.push_back(std::move(f));
    const Text run = numbertext(*k.Run.Numor);
    for (const NotKept& f : failed) {
        saybeforelog(k, " ... keep: run " + run + ": " + f.file + " not kept: " + f.reason);
        tolog(k, "Not kept: " + run + " " + f.file + ": " + f.reason);
    }
}

// The log line of a run whose I(q) was made: what (Shown, Analysed) and the
// run. A page that could not be made was said in a line of its own.
Text resultline(const Kavex& k, const Text& what) { return what + ": " + numbertext(*k.Run.Numor); }

// tablefailed: what of the run's I(q) table, kept by the show driver, could not be kept.
void aftershown(Kavex& k, std::vector<NotKept> tablefailed) {
    NumorQueue& r = k.Loop.Runs;
    const long numor = *k.Run.Numor;
    r.NotShownSaid = -1;
    keepfiles(k, std::move(tablefailed));
    if (r.Numors.empty() && followexact(k)) r.Numors = {numor + 1};
    tolog(k, resultline(k, "Shown"));
    r.ShowPrinting = true;
    r.AnalysePrinting = false;
}

void afternotshown(Kavex& k) {
    NumorQueue& r = k.Loop.Runs;
    const long numor = *k.Run.Numor;
    // The reader said why on standard output; the log window gets it once
    // per run, not at every try of a run that follow mode awaits.
    if (r.NotShownSaid != numor)
        towatcher(k, "Not shown: " + numbertext(numor) + ": " + (k.Run.NotRead.empty() ? Text("not read") : k.Run.NotRead));
    r.NotShownSaid = numor;
    if (r.Numors.empty() && followexact(k)) r.Numors = {numor};
    k.W.sleep(FailureSleep);
}

// The runs still to analyse: the remaining transmission runs, then the
// remaining scattering runs (only its being empty or not is used).
void pairsleft(NumorQueue& r) {
    r.Numors.clear();
    for (const auto& p : r.NumorsA) r.Numors.push_back(p[0]);
    for (const auto& p : r.NumorsA) r.Numors.push_back(p[1]);
}

}  // namespace

void cmd_show(Kavex& k, const Text& Arg) {
    NumorQueue& r = k.Loop.Runs;
    const Num n = numorlist(Num::emptyvec(), Arg, k.Tbl, k.Setup, k.W);
    r.Numors.assign(n.v.begin(), n.v.end());
    r.Analysing = false;
    r.Showing = true;
    echoline(k);
    runstep(k);
}

void runstep(Kavex& k) {
    NumorQueue& r = k.Loop.Runs;
    // The pacing gate; a clock set back never holds the show longer than DelayXV.
    if (xvowed(k.Xv, k.W.clock()) > 0) return;
    if (r.Numors.empty()) return;  // a list that named no run: nothing to take
    const long numor = r.Numors.front();
    r.Numors.erase(r.Numors.begin());
    k.Run.Numor = numor;
    r.VPath = numor <= LastReferenceRun ? k.Setup.BGPath : k.Setup.Path;
    writefooter(k.Xv, k.W, footer(TxtRawData));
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
        k.W.sleep(FollowSleep);
        // The folder comes from the installation and may hold blanks or shell characters.
        if (auto why = makestep(k.W, "ckfile " + shellword(r.VPath + r.NumorT)))
            std::cout << " ... follow: " << *why << std::endl;
        r.Existance.clear();
        for (char c : readfile(k.W, "existance.flg"))
            if (c != EOL) r.Existance += c;
        if (sameword(r.Existance, "existsnot")) return;
    }
    r.Waiting = false;
    ShowState s{k.Run, k.Xv, k.Gr, k.Tbl, k.Setup, k.Pic, k.V, k.W};
    const int shown = shownumors(s, r.VPath, Num::vector({double(numor)}, Elt::Int));
    logunsaid(k);
    if (shown == 1)
        aftershown(k, std::move(s.IqNotKept));
    else
        afternotshown(k);
}

void cmd_analyse(Kavex& k, const Text& Arg) {
    NumorQueue& r = k.Loop.Runs;
    const Num n = numorlist(Num::emptyvec(), Arg, k.Tbl, k.Setup, k.W);
    // The first half are the transmission runs, the second half the
    // scattering runs, paired in order; an odd last run has no partner.
    const std::size_t Samples = n.size() / 2;
    r.NumorsA.clear();
    for (std::size_t i = 0; i < Samples; ++i) r.NumorsA.push_back({long(n.v[i]), long(n.v[Samples + i])});
    r.Numors.assign(n.v.begin(), n.v.end());
    r.Showing = false;
    r.Analysing = true;
    echoline(k);
    pairstep(k);
}

void pairstep(Kavex& k) {
    NumorQueue& r = k.Loop.Runs;
    if (r.NumorsA.empty()) {  // fewer than two runs formed no pair: the list is done
        r.Numors.clear();
        return;
    }
    const std::array<long, 2> pair = r.NumorsA.front();
    r.NumorsA.erase(r.NumorsA.begin());
    pairsleft(r);
    k.Run.Numor = pair[0];
    writefooter(k.Xv, k.W, footer(TxtRawData));
    // Both runs from Path whatever their numbers; no pacing gate of its own
    // (the map page waits for the viewers itself) and no follow mode.
    AnalyseState s{k.Run, k.Xv, k.Gr, k.Tbl, k.Setup, k.Refs, k.Eff, k.Pic, k.V, k.W};
    const int done = analyse(s, k.Setup.Path, Num::vector({double(pair[0]), double(pair[1])}, Elt::Int));
    logunsaid(k);
    if (done != 1) return;
    keepfiles(k, keepiq(k.Tbl, k.Run, "Analyse", *k.Run.Iq, k.W));
    tolog(k, resultline(k, "Analysed"));
    r.AnalysePrinting = true;
    r.ShowPrinting = false;
}

void printstep(Kavex& k) {
    printcurrent(k);
    k.Loop.Runs.ShowPrinting = k.Loop.Runs.AnalysePrinting = false;
}

void printcurrent(Kavex& k) {
    if (const auto line = printpage(k.Tbl, k.Run, k.V, k.W)) towatcheragain(k, *line);
}

}  // namespace kx
