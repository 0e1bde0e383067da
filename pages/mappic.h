// The map picture: a count map on a logarithmic colour scale, as the page
// runmap.qtf / runmap.ps shown in the map viewer.
#pragma once

#include "pages/viewers.h"
#include "runfile/runfile.h"
#include "util/array.h"

namespace kx {

// The bordered picture (R+4 x C+4 x 3 bytes) of an R x C map: log scale
// normalised to its largest value, cyan border. A map whose values are all at
// most 1 gives a black picture inside the border.
Num mapcolours(const Num& map);

// The PostScript colour-image text of an R x C x 3 byte array, first row first.
Text psimage(const Num& MapRGB);

// The whole page text of runmap.qtf for a map and its label.
//   PosnTxt "R..." or "T:title": label at 2700 1750, else at 2700 1200;
//   "T:title" labels with the title, otherwise with the run number.
Text mappage(const Text& PosnTxt, const Num& map, const CurrentRun& run);

// Show a map: pace, write runmap.qtf, convert to runmap.ps, make sure the map
// viewer runs; updates xv (TimeMarkXV, DelayXV, ShProcN).
void showmap(XvState& xv, int V, const CurrentRun& run, const Text& PosnTxt, const Num& map,
             const XvEnv& env = XvEnv());

}  // namespace kx
