// Detector geometry in pixel units: distances of the pixels from a beam centre
// and the beam-stop rectangle mask.
//
// Pixel (row i, column j), counted from 1, of a map of R rows and C columns lies
// at x = j - 0.5 - C/2, y = i - 0.5 - R/2 pixels from the detector middle.  A
// beam centre is given in the unit of the pixel size (mm) and divided by it.
#pragma once

#include <array>
#include <cstddef>

#include "util/array.h"

namespace kx {

// (centre x, centre y, pixel size).
using CentrePixelSize = std::array<double, 3>;
// (centre x, centre y, pixel size, rectangle width, rectangle height); the
// rectangle sizes are in pixels and are not divided by the pixel size.
using CentrePixelSizeMaskSize = std::array<double, 5>;
// (rows, columns).
using MapShape = std::array<std::size_t, 2>;

// Real vector of R*C distances in pixels, ravel order (row 1 first).
Num distmap(const CentrePixelSize& c, const MapShape& shape);

// Boolean R x C mask: 1 outside the rectangle centred on the beam centre, 0 inside
// (a pixel centre exactly on an edge counts as inside).
Num rectmask(const CentrePixelSizeMaskSize& c, const MapShape& shape);

// Pixel coordinates of the detector plane, for callers that walk the map themselves.
inline double pixelx(std::size_t j1, std::size_t C) { return (static_cast<double>(j1) - 0.5) - static_cast<double>(C) / 2.0; }
inline double pixely(std::size_t i1, std::size_t R) { return (static_cast<double>(i1) - 0.5) - static_cast<double>(R) / 2.0; }

}  // namespace kx
