// The beam centre on a direct-beam run: the peak window found by thresholds
// on columns and then rows, the map in work cropped to it, and on each axis the
// position where the running integral of the peak reaches half its total.
#pragma once

#include <array>
#include <optional>

#include "pages/viewers.h"
#include "runfile/runfile.h"
#include "util/array.h"
#include "util/instr.h"

namespace kx {

// The running integral of the points (x, y) of an n x 2 matrix (n >= 2, x
// increasing): n + 1 rows (cell edge, integral up to it); the first cell is as
// wide as the second, the last as the one before it.
Num cumint(const Num& ColXY);

// Centre x, y in mm from the detector middle and the dead-time-corrected
// counts of the peak window; RunMap is cropped to the window and shown as the
// map picture. A map without a usable peak (fewer than 10 rows, nothing above
// the threshold, no fit, no finite count) is reported on standard error and
// left as it was, and there is no result.
std::optional<std::array<double, 3>> getpeak(CurrentRun& run, XvState& xv, int V, const InstrSetup& setup,
                                             const World& env);

}  // namespace kx
