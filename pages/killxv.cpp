// Ending the page viewers: those an earlier run in this directory left, and
// those of this run.
#include "pages/killxv.h"

#include <algorithm>
#include <array>

#include "pages/viewers.h"

namespace kx {

namespace {

bool holds(const std::vector<double>& pids, double pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); }

void addnew(std::vector<double>& to, const Num& found, const std::vector<double>& except = {}) {
    for (double p : found.v)
        if (!holds(to, p) && !holds(except, p)) to.push_back(p);
}

// The processes of viewer w now: the viewer, and a shell that is still
// starting it (its copy for the background becomes the viewer, under the
// same number).
Num viewerprocs(Viewer w, const World& env) {
    std::vector<double> procs;
    addnew(procs, env.getprocn(xvlookup(w)));
    addnew(procs, env.getprocn(xvstarting(w)));
    return Num::vector(procs, Elt::Int);
}

// At most this many looks at quit: each one after the first follows an
// ending, and nothing starts a viewer meanwhile, so a few are all it takes;
// the bound only keeps a process that will not go from holding quit.
constexpr int kEndLooks = 5;

}  // namespace

void killxv(const World& env) {
    std::array<Num, kPageCount> found;
    for (const PageRow& p : kPages) found[slotof(p.slot)] = viewerprocs(p.slot, env);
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

void endviewers(const XvState& xv, const World& env) {
    std::vector<double> ended;
    std::vector<double> now = recordedviewers(xv, env).v;
    for (int look = 0; look < kEndLooks; ++look) {
        for (const PageRow& p : kPages) addnew(now, viewerprocs(p.slot, env), ended);
        if (now.empty()) break;
        env.killproc(Num::vector(now, Elt::Int));
        ended.insert(ended.end(), now.begin(), now.end());
        now.clear();
    }
}

}  // namespace kx
