// The run's parameter page body, param1.qtf, filled in through a generated sed script.
#pragma once

#include "runfile/runfile.h"

namespace kx {

// The 19 value lines of the page, each ended by a line feed.
Text paramlines(long Numor, const RunHeader& h);
// Make param1.qtf from paramtbl.qtf, z38ed.ref and psescape.sed in the working
// directory. A failure is reported and leaves param1.qtf empty, never a page
// that looks good but holds another run's values.
bool fillparam(long Numor, const RunHeader& h);

}  // namespace kx
