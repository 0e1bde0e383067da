// The number text form: writing numbers in fixed fields and reading them back.
#pragma once

#include <string_view>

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

// One blank-free token read as execute reads it: the characters its number
// takes (0 when it holds none; fewer than the token's when characters trail),
// the value, and whether it is real.
std::size_t numbertoken(std::string_view tok, double& value, bool& real);

}  // namespace kx
