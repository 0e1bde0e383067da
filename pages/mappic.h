// The map picture: a count map on a logarithmic colour scale, as the page
// runmap.qtf / runmap.ps shown in the map viewer.
#pragma once

#include <cstdint>
#include <vector>

#include "pages/viewers.h"
#include "runfile/runfile.h"
#include "util/array.h"

namespace kx {

// What the map page keeps from one picture to the next, so that the page of a
// large map is written into memory that is already there: the page text, and
// the colours of the counts 0..largest as six hexadecimal digits each (for
// maps of whole counts). Owned by main's shared state.
struct MapPicBuffers {
    Text page;   // the whole page, for mappage
    Text piece;  // the piece of the page being written, for showmap
    std::vector<std::uint64_t> colours;
};

// The bordered picture (R+4 x C+4 x 3 bytes) of an R x C map: log scale
// normalised to its largest value, cyan border. A map whose values are all at
// most 1 gives a black picture inside the border.
Num mapcolours(const Num& map);

// The PostScript colour-image text of an R x C x 3 byte array, last row first.
Text psimage(const Num& MapRGB);

// The whole page text of runmap.qtf for a map and its label: the picture of
// mapcolours with its first row first, as psimage of the rows reversed gives it.
//   PosnTxt "R..." or "T:title": label at 2700 1750, else at 2700 1200;
//   "T:title" labels with the title, otherwise with the run number.
// The first form writes it into b.page, straight from the map's values.
const Text& mappage(MapPicBuffers& b, const Text& PosnTxt, const Num& map, const CurrentRun& run);
Text mappage(const Text& PosnTxt, const Num& map, const CurrentRun& run);

// Writes the page of mappage to the file name through env, piece by piece as
// it is made (never whole in memory). 0, or the errno of the failure.
int putmappage(MapPicBuffers& b, const Text& name, const Text& PosnTxt, const Num& map, const CurrentRun& run,
               const World& env);

// Show a map: pace, write runmap.qtf, convert to runmap.ps, make sure the map
// viewer runs; updates xv (TimeMarkXV, DelayXV, ShProcN). A page whose write
// or conversion fails is said, marked not drawn, and its viewer not sent to it.
// The first form makes
// the page in the buffers b, the second in buffers of its own.
void showmap(XvState& xv, MapPicBuffers& b, int V, const CurrentRun& run, const Text& PosnTxt, const Num& map,
             const World& env);
void showmap(XvState& xv, int V, const CurrentRun& run, const Text& PosnTxt, const Num& map,
             const World& env);

}  // namespace kx
