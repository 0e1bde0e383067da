// The page text vocabulary that every page writer shares: positions rounded
// half up into 7-character fields, clip lines, the fixed font line, and the
// shared page text PS that the water commands extend.
#pragma once

#include <array>
#include <optional>

#include "util/array.h"

namespace kx {

// The I(q) page text while the water commands extend it, and the nine colour
// command texts (set by pscolours). PS is unset until a caller reads a page into it.
struct PsPage {
    std::optional<Text> PS;
    Text PSblack, PSred, PSgreen, PSblue, PScyan, PSmagenta, PSyellow, PSorange, PSpblue;
};

// The fixed line that selects the Helvetica font of a graph's number labels.
inline constexpr const char* FontLine = "32 0 0 43 43 0 0 0 41/Helvetica/font12 ANSIFont font";

// A page position rounded half up: floor(0.5 + v).
long roundpos(double v);

// Number text of integers, 7-character fields back to back.
Text intfields(const std::vector<long>& xs);

// "gs ", the four 7-character fields W H X Y, " CB" and a line feed.
Text clipline(const std::array<long, 4>& box);

// "x y moveto " with both positions rounded half up into 7-character fields.
Text movetoline(double x, double y);

}  // namespace kx
