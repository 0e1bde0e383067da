// Straight lines and polynomials fitted to two-column data by least squares,
// and their evaluation; an even grid and the rows of a curve in an x range.
//
// Fit data is an N x 2 matrix (integer or real): column 1 x, column 2 y, in
// any order. Coefficients are constant first: c1 + c2 x + c3 x^2 + ...
#pragma once

#include <optional>

#include "util/array.h"

namespace kx {

// The least-squares coefficients c (K of them) of y on the powers 0 .. K-1 of
// x. No result, and a report on standard error, when the design has fewer rows
// than coefficients or a rank below K: no unique fit exists, and a centre or a
// water curve built on a guessed one would be wrong without anyone noticing.
std::optional<Num> lsqfit(std::size_t K, const Num& Data, const char* who);

// (c1, c2) of the least-squares line y = c1 + c2 x.
std::optional<Num> linefit(const Num& Data);
// c1 + X * c2, element by element, with the shape of X.
Num lineval(const Num& Const, const Num& X);
// Order + 1 coefficients; Order must be one non-negative integer (else a type
// failure is reported and there is no result).
std::optional<Num> polyfit(const Num& Order, const Num& Data);
std::optional<Num> polyfit(int Order, const Num& Data);
// The polynomial at every element of X (shape of X kept).
Num polyval(const Num& Coefts, const Num& X);
// |Number| evenly spaced reals from Range[0] to Range[1]. Number must be one
// integer (else a type failure is reported and the result is empty).
Num linspace(const Num& Number, const Num& Range);
// The rows of XYdata whose x lies between the two bounds (inclusive, either
// order), in their order; none: a 0 x 2 matrix.
Num selectx(const Num& Xrange, const Num& XYdata);

}  // namespace kx
