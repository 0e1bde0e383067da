// Viewer bookkeeping: the page viewers started by kavex and the pacing of the
// pictures, and which of the three pages could not be made whole (those are
// not kept).
#pragma once

#include <vector>

#include "util/array.h"

namespace kx {

struct XvState {
    // Process numbers of the map, parameter and I(q) viewers (slots 0, 1, 2); 0 when none.
    long ShProcN[3] = {0, 0, 0};
    double TimeMarkXV = 0;  // clock time just after the last map page was converted
    int DelayXV = 0;        // whole seconds the next map page still owes the viewers
    // No X display answers: no viewer can open, so none is started (the pages
    // are made and paced all the same).
    bool NoDisplay = false;

    // By slot: the working file of that page that could not be made, while the
    // page stands so (empty once it is made again).
    Text NotDrawn[3];
    // Why the last write of paramfoot.qtf failed (empty when it was written):
    // a parameter page made now would carry a stale or empty footer.
    Text FooterFault;
    // "Not drawn: ..." lines said on standard output, still to go to the log window.
    std::vector<Text> Unlogged;
};

}  // namespace kx
