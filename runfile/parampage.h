// The run's parameter page body, param1.qtf, filled in through a generated sed script.
#pragma once

#include "world/world.h"
#include "runfile/runfile.h"

namespace kx {

// The 19 value lines of the page, each ended by a line feed.
Text paramlines(long Numor, const RunHeader& h);
// Make param1.qtf from paramtbl.qtf, z38ed.ref and psescape.sed in the working
// directory, every step through env. Empty when it was made; else why not, and
// param1.qtf is left empty, never a page that looks good but holds another
// run's values (the parameter page leaves it out and says why).
Text fillparam(long Numor, const RunHeader& h, const World& env);

}  // namespace kx
