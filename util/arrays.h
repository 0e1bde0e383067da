// Array helpers: integer ranges, rounding, row catenation, take with fill, number words.
#pragma once

#include "util/array.h"

namespace kx {

Num to(const Num& a, const Num& b);              // a, a+s, ... towards b (first elements used)
Num round(const Num& decimals, const Num& data); // half up, always real
CharMat rowcat(const CharMat& l, const CharMat& r);
Num rowcat(const Num& l, const Num& r);
Num take(const std::vector<long>& n, const Num& a);  // take with fill (0) on every axis
bool isnum(const Text& text);                    // only "0123456789.E_+ "

}  // namespace kx
