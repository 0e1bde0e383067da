// Detector geometry: where a pixel lies, its distance from the beam centre,
// its scattering angle and q, the angular attenuation in the sample, the
// beam-stop rectangle mask, and which detector position a run was taken at.
// Every reduction step takes these from here, so that a pixel has the same
// angle and q wherever it is worked out.
//
// Pixel (row i, column j), counted from 1, of a map of R rows and C columns lies
// at x = j - 0.5 - C/2, y = i - 0.5 - R/2 pixels from the detector middle.  A
// beam centre is given in the unit of the pixel size (mm) and divided by it.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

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

// True when the beam centre (mm) lies within the outline of a map of that shape.
bool centreondetector(const std::array<double, 2>& Centre, double PixelSize, const MapShape& shape);

// The scattering angle (radians) of a pixel r pixels from the beam centre, for
// a pixel size in mm and a sample-to-detector distance Det in m.
inline double scatterangle(double r, double PixelSize, double Det) { return std::atan(r * PixelSize / (1000 * Det)); }

// q at the scattering angle theta, in the inverse unit of the wavelength Lambda.
inline double qof(double theta, double Lambda) { return (4 / Lambda) * std::numbers::pi * std::sin(0.5 * theta); }

// The scattering angle that the water plot gives a q of its grid: it takes the
// fixed factor 12 rather than a run's wavelength. Beyond the arcsine's domain
// it is pi, where the attenuation below is no longer defined.
inline double waterplotangle(double q) {
    const double s = 12.0 * q / (2.0 * std::numbers::pi);
    return s <= 1 ? 2.0 * std::asin(s) : std::numbers::pi;
}

// The angular transmission factor of a sample of transmission Att at the
// scattering angle theta: Att ^ ((1/cos theta - 1) / 2), 1 on the beam axis.
// The water calibration takes it as this power; the analyse driver divides by
// its other form, exp(ln Att (1 + 1/cos theta) / 2) / Att. The two differ in
// the last bits at about half of all angles, and each keeps its own so that
// reference maps and analysed curves stay the numbers they have always been.
inline double attenuation(double Att, double theta) { return std::pow(Att, (1.0 / std::cos(theta) - 1.0) / 2.0); }
inline double attenuationexp(double Att, double theta) {
    return std::exp(std::log(Att) * (1 + 1 / std::cos(theta)) / 2) / Att;
}

// The detector sits at one of two positions, told apart by the detector
// translation Dtr (mm): C up to 30 mm, O above. Each has its own reference maps.
constexpr double PositionCLimit = 30;
inline bool positionC(double Dtr) { return Dtr <= PositionCLimit; }

}  // namespace kx
