// Radial average of a count map about the beam centre, and the q scale.
//
// A curve (XYCurve) is a real N x 2 matrix: column 1 x, column 2 y.
#pragma once

#include <array>
#include <optional>

#include "util/array.h"

namespace kx {

// The bin of x among n equal bins between lo and hi, before the floor:
// n * ((x - lo) / (hi - lo)). The rebinning and the radial average share it, so
// that a pixel lands in the same bin whichever of the two sorts it.
inline double binvalue(double n, double lo, double hi, double x) { return n * ((x - lo) / (hi - lo)); }

// One row (mean x, mean y) per occupied bin of n equal bins between lo and hi
// (BinsTween = n, lo, hi); the rows must be sorted by x.  A row at x = hi forms
// bin n of its own.  When lo = hi every row falls into bin 0.
Num binxy(const std::array<double, 3>& BinsTween, const Num& XYdata);

// Five-point 1 2 4 2 1 smoothing (times 0.1) of both columns, the ends padded
// with two copies of the first and last rows.
Num smooth(const Num& Data);

// What radial gives: the curve, or none when the map cannot be averaged, and
// the lines the caller reports on standard error (why there is no curve, or
// that the centre lies off the detector and the rings are partial).
struct RadialAverage {
    std::optional<Num> Curve;
    Text Notice;
};

// Mean map value against distance in pixels from Centre (mm), over Bins bins
// (Bins >= 0) from 0 to the farthest pixel of the map (masked ones included),
// smoothed. Mask: a single value for every pixel, or one value per pixel in
// ravel order; a pixel counts when its value is not 0. A map that cannot be
// averaged (not a matrix, no pixel, a mask that does not fit, every pixel at
// the centre, every pixel masked, a centre that is no number) gives no curve.
// Prints nothing; the pixels are summed in one pass, without an n-sized buffer.
RadialAverage radial(int Bins, const std::array<double, 2>& Centre, const Num& RunMap, const Num& Mask,
                     double PixelSize);

// The curve with column 1 (distance in pixels) turned into q in the inverse unit
// of Lambda: theta = atan(r * PixelSize / (1000 * Det)), q = 4 pi sin(theta/2) / Lambda.
// A Lambda or Det of 0 (or not a number) reports it on standard error and gives no curve.
std::optional<Num> qscale(const std::array<double, 2>& LambdaDet, const Num& In, double PixelSize);

}  // namespace kx
