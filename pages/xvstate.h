// Viewer bookkeeping: the page viewers started by kavex and the pacing of the
// pictures, and which of the pages could not be made whole (those are not
// kept).
#pragma once

#include <array>
#include <vector>

#include "pages/pagetable.h"
#include "util/array.h"

namespace kx {

struct XvState {
    // Process numbers of the page viewers, by slot (Viewer); 0 when none.
    std::array<long, kPageCount> ShProcN{};
    double TimeMarkXV = 0;  // clock time just after the last map page was converted
    int DelayXV = 0;        // whole seconds the next map page still owes the viewers
    // No X display answers: no viewer can open, so none is started (the pages
    // are made and paced all the same).
    bool NoDisplay = false;

    // By slot: the working file of that page that could not be made, while the
    // page stands so (empty once it is made again).
    std::array<Text, kPageCount> NotDrawn;
    // Why the last write of paramfoot.qtf failed (empty when it was written):
    // a parameter page made now would carry a stale or empty footer.
    Text FooterFault;
    // "Not drawn: ..." lines said on standard output, still to go to the log window.
    std::vector<Text> Unlogged;
};

}  // namespace kx
