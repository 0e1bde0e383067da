// The instrument setup: fixed at start and never changed.
#pragma once

#include "util/array.h"

namespace kx {

struct InstrSetup {
    Text Path;               // raw-data directory
    Text BGPath;             // reference runs (numors up to 800)
    double PixelSize = 7.5;  // mm per pixel
};

}  // namespace kx
