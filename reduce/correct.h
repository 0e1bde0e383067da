// Corrections of the map in work: normalisation (dead time, attenuator and
// aperture, monitor), the mean background, the empty-cell subtraction, and
// keeping the map as the empty-cell map of its detector position.
//
// Each changes the shared state in place. A call that cannot be done (a value
// still unset, a division by zero, maps of different shapes) reports why on
// standard error, changes nothing and returns false, so that no half-corrected
// map is left behind.
#pragma once

#include "params/vartbl.h"
#include "reduce/mapfiles.h"
#include "reduce/refstate.h"
#include "runfile/runfile.h"
#include "util/array.h"

namespace kx {

// Dead time per count (s) of the detector.
inline constexpr double DeadTime = 2.06E-6;

// RunMap <- floor(0.5 + RunMap / (1 + CountRate DeadTime) [* Attenuators[Atten] / Aperture]
//                 * 100000 / MonCounts), the bracket for scattering runs only.
bool normalise(CurrentRun& run, double Aperture, const Num& Attenuators);
// BackGround <- mean pixel of RunMap.
bool background(CurrentRun& run);
// RunMap <- floor(0.5 + max(0, max(0, RunMap - BG) - ST/ECT * max(0, ECSMap - BG))) with
// BG, ECT, ST from the table items BackGround, EmptyCellT, SampleT and the
// empty-cell map of the run's detector position.
bool subecs(CurrentRun& run, const VarTbl& t, const RefSets& refs);
// The map in work becomes the empty-cell map of its position and its map
// file. A file that cannot be written is named in unwritten, and the
// empty-cell map in memory stays as it was, as its file does.
bool saveecs(const CurrentRun& run, RefSets& refs, std::optional<MapFileError>& unwritten,
             const World& env);

}  // namespace kx
