// The number text form: writing numbers in fixed fields and reading them back.
#pragma once

#include "util/array.h"

namespace kx {

// Number text of a scalar or vector (a matrix: its rows one after another, no line feeds).
Text format(const Num& x);
// One number as a word: its number text without blanks, the way a number
// stands in a message, a log line or a table item ("42", "1.5e-05").
Text numberword(double x, Elt type);
// Number text of any array as rows: one row per matrix row, one row for a scalar or vector.
CharMat formatrows(const Num& x);
// The numbers of a text: integers when all are integers, else reals; notices on standard error.
Num execute(const Text& text);
// The same; allnumbers is false when a token held no number at all (it is
// reported and skipped), so that callers needing every number can refuse.
Num execute(const Text& text, bool& allnumbers);

}  // namespace kx
