// The instrument setup: fixed at start and never changed.
#pragma once

#include <cstddef>

#include "util/array.h"

namespace kx {

// The largest count map kavex accepts; a map beyond it is no detector's and is
// refused before anything is allocated for it.
constexpr std::size_t MaxMapSide = 8192;        // rows or columns
constexpr std::size_t MaxMapPixels = 16777216;  // rows x columns (4096 x 4096)

struct InstrSetup {
    Text Path;               // raw-data directory
    Text BGPath;             // reference runs (numors up to 800)
    double PixelSize = 7.5;  // mm per pixel
};

}  // namespace kx
