// The one place where the graph layer keeps bad data off the page: points that
// are not finite are dropped and split the path there, paths are cut at a guard
// box around the page so that every position keeps a blank in its 7-character
// field, and the data range of a graph is bounded. Ordinary data pass unchanged.
#pragma once

#include <utility>
#include <vector>

#include "util/array.h"

namespace kx::guard {

using Point = std::pair<double, double>;

// Page positions are written only inside this box (far outside the page itself).
inline constexpr double PageLo = -20000, PageHi = 30000;
// Data values beyond this magnitude take no part in a graph's range.
inline constexpr double DataMax = 1e100;
// A column whose largest magnitude is below this counts as all zero.
inline constexpr double DataMin = 1e-100;

bool onpage(double x, double y);

// The pieces of a polyline of page positions that can be drawn: split at
// non-finite points, cut where it leaves the guard box.
std::vector<std::vector<Point>> pieces(const std::vector<Point>& path);

// Element i of a, its elements taken cyclically (0 when a is empty): the
// graph functions bring short arguments to their shape this way.
inline double cyc(const Num& a, std::size_t i) { return a.empty() ? 0.0 : a.v[i % a.size()]; }

// The rows (x, y) of a point list: an N x 2 matrix (further columns ignored),
// or any other array taken by pairs in ravel order.
std::vector<Point> rowsof(const Num& ColXYs);

}  // namespace kx::guard
