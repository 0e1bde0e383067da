// The number text form: writing numbers in fixed fields and reading them back.
#pragma once

#include "util/array.h"

namespace kx {

// Number text of a scalar or vector (a matrix: its rows one after another, no line feeds).
Text format(const Num& x);
// Number text of any array as rows: one row per matrix row, one row for a scalar or vector.
CharMat formatrows(const Num& x);
// The numbers of a text: integers when all are integers, else reals; notices on standard error.
Num execute(const Text& text);

}  // namespace kx
