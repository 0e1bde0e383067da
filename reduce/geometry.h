// Detector geometry in pixel units: distances of the pixels from a beam centre
// and the beam-stop rectangle mask.
//
// Pixel (row i, column j), counted from 1, of a map of R rows and C columns lies
// at x = j - 0.5 - C/2, y = i - 0.5 - R/2 pixels from the detector middle.  A
// beam centre is given in the unit of the pixel size (mm) and divided by it.
#pragma once

#include <array>
#include <cmath>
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

// The beam centre (X, Y) in pixels.
inline std::array<double, 2> centrepixels(const CentrePixelSize& c) { return {c[0] / c[2], c[1] / c[2]}; }

// Distance in pixels of a pixel that lies dx, dy pixels from the beam centre
// (dx = pixelx - X, dy = pixely - Y). Every pixel distance is this one
// expression, so that a pixel falls into the same ring wherever it is worked out.
inline double pixeldist(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// The largest pixel distance of a map of that shape (at least one pixel): one
// of the four corner pixels is always the farthest from any centre.
double farthestpixel(const CentrePixelSize& c, const MapShape& shape);

}  // namespace kx
