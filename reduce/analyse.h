// The analyse driver: measured samples reduced end to end, one pair of runs
// (transmission run, scattering run) after another. The transmission run gives
// the beam centre and the sample transmission; the scattering run is
// normalised, freed of background and empty cell, divided by the water
// reference of its detector position (with the angle-dependent attenuation in
// the sample and the detector efficiency), averaged into I(q) and drawn.
#pragma once

#include <optional>

#include "pages/mappic.h"
#include "pages/viewers.h"
#include "params/vartbl.h"
#include "reduce/refstate.h"
#include "runfile/runfile.h"
#include "util/array.h"
#include "util/instr.h"

namespace kx {

struct PsGrState;  // graph frame left by the I(q) page (pages/graph.h)

// What analyse works on: the shared state that main owns, by reference.
struct AnalyseState {
    CurrentRun& run;
    XvState& xv;
    PsGrState& gr;
    VarTbl& t;  // Centre, Peak, SampleT, EmptyCellT and Att are stored here
    const InstrSetup& setup;
    RefSets& refs;
    EffState& eff;
    MapPicBuffers& pic;  // the map page's buffers, kept from run to run
    int V = 0;
    const World& env;  // the outside world of the viewers and the pages
};

// The arguments of normalise as the settings give them: all numbers of
// Attenuators, and the ApertureNo-th number of Apertures (floored, from 1; a
// single number serves every ApertureNo). An Apertures without a number or
// an ApertureNo that names none is reported on standard output (who: the
// command) and gives no result.
struct NormArgs {
    double Aperture = 1;
    Num Attenuators;
};
std::optional<NormArgs> normsettings(const VarTbl& t, const char* who);

// Numors: the transmission runs, then the scattering runs in the same order;
// pair i is (Numors[i], Numors[Samples + i]), an odd last run is dropped. Both
// runs are read from Path. Returns 1 once a pair has been completed, else 0;
// the first pair that cannot be done (a run missing, bad or of the wrong type,
// a setting or reference map that does not serve) ends the call with its
// message. Numor is left at the last run read.
int analyse(AnalyseState& s, const Text& Path, const Num& Numors);

}  // namespace kx
