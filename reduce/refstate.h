// The reference maps of the reduction: one reference set per detector
// position (C: Dtr at most 30 mm, O: above) and the detector efficiency.
// Each map is unset (an empty optional) until a command or getmaps sets it;
// a single value stands for every pixel.
#pragma once

#include <optional>
#include <vector>

#include "reduce/geometry.h"
#include "util/array.h"

namespace kx {

// The reference map files, in the working directory.
inline const Text ECSFileC = "ecsc.map", ECSFileO = "ecso.map", RefFileC = "refc.map", RefFileO = "refo.map",
                  WMaskFileC = "wmaskc.map", WMaskFileO = "wmasko.map", DetectorFile = "detector.map";
// Those that one command writes together as a set (a water run's reference
// map and mask, with detector.map for deteff): the only files that a record
// of renames in the working directory may replace (wholefiles/sets.h).
inline const std::vector<Text> SetMapFiles = {RefFileC, WMaskFileC, RefFileO, WMaskFileO, DetectorFile};

struct RefSet {
    std::optional<Num> ECSMap;  // empty-cell map (element type of the map it was taken from)
    std::optional<Num> RefMap;  // water reference map, real
    std::optional<Num> WMask;   // water mask, 1 = pixel used
    // Names of the position ("C" or "O"), its table items and map files.
    Text Position, EmptyCellTItem, CoefWItem;
    Text ECSFile, RefFile, WMaskFile;
};

// Both positions; main owns them.
struct RefSets {
    RefSet C{{}, {}, {}, "C", "EmptyCellTC", "CoefWC", ECSFileC, RefFileC, WMaskFileC};
    RefSet O{{}, {}, {}, "O", "EmptyCellTO", "CoefWO", ECSFileO, RefFileO, WMaskFileO};

    // The set of the detector position of a run with detector translation Dtr (mm).
    RefSet& at(double Dtr) { return positionC(Dtr) ? C : O; }
    const RefSet& at(double Dtr) const { return positionC(Dtr) ? C : O; }
};

struct EffState {
    std::optional<Num> EffDet;   // detector efficiency, real (detector.map)
    std::optional<Num> EffMap;   // sum of the water runs' EMap since clearwater
    std::optional<Num> EffMask;  // per pixel, the number of water runs that used it
    std::optional<Num> EMap;     // efficiency map of the last water run
};

}  // namespace kx
