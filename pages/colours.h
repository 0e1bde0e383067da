// The colour commands and the pen of the water plots: appended to the shared page text PS.
#pragma once

#include "pages/pstext.h"
#include "util/array.h"

namespace kx {

// Set the nine colour command texts of pg (each "r g b pC PC" and a line feed).
void pscolours(PsPage& pg);

// Append the command of the named colour and one more line feed to PS; an unknown
// name appends nothing. PS unset: "undefined value (PS) used" on standard error.
void colour(PsPage& pg, const Text& Colour);

// Append " 0 ", the number text of Size, " SP " and a line feed to PS.
void pensize(PsPage& pg, const Num& Size);

}  // namespace kx
