// The show drivers: one raw run reduced to I(q) and drawn as its three pages
// (shownumors, for the show command), and the map in memory after the
// empty-cell subtraction drawn the same way (showsubecs).
#pragma once

#include <array>

#include "pages/keep.h"
#include "pages/mappic.h"
#include "pages/viewers.h"
#include "params/vartbl.h"
#include "runfile/runfile.h"
#include "util/array.h"
#include "util/instr.h"

namespace kx {

struct PsGrState;  // graph frame left by the I(q) page (pages/graph.h)

// What the drivers work on: the shared state that main owns, by reference.
struct ShowState {
    CurrentRun& run;
    XvState& xv;
    PsGrState& gr;
    const VarTbl& t;
    const InstrSetup& setup;
    MapPicBuffers& pic;  // the map page's buffers, kept from run to run
    int V = 0;
    const World& env;  // the outside world: the viewers' clock, sleeps, lookup and shell, keeping's files
    // What of the I(q) table of the run last shown could not be kept, for the
    // caller to say (the caller keeps the pages, not the table again).
    std::vector<NotKept> IqNotKept{};
};

// The beam centre (mm) that a show averages about: BeamStop - (Dtr, 0) for a
// scattering run, (-Dtr, 0) for a transmission run.
std::array<double, 2> showcentre(const RunHeader& h);
bool istransmission(const RunHeader& h);

// I(q) of the map in memory about Centre (mm) with the current Mask, on the q
// scale of the run's Lambda and Det; no curve (and a message) when the map
// cannot be averaged.
std::optional<Num> reduceiq(const ShowState& s, const std::array<double, 2>& Centre);

// Mask <- 1; for each run of Numors: read it from Path, average it about its
// beam centre, draw the map, parameter and I(q) pages, keep the I(q) table
// (what could not be kept in IqNotKept).
// Returns 1 when at least one run was shown, else 0. A run that cannot be read
// or reduced is skipped.
int shownumors(ShowState& s, const Text& Path, const Num& Numors);

// The map in memory averaged about Centre (mm) with the current Mask and drawn,
// then a 5 s pause; prints "exit" in every case.
void showsubecs(ShowState& s, const std::array<double, 2>& Centre);

}  // namespace kx
