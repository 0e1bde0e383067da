// Viewer bookkeeping: the page viewers started by kavex and the pacing of the pictures.
#pragma once

namespace kx {

struct XvState {
    // Process numbers of the map, parameter and I(q) viewers (slots 0, 1, 2); 0 when none.
    long ShProcN[3] = {0, 0, 0};
    double TimeMarkXV = 0;  // clock time just after the last map page was converted
    int DelayXV = 0;        // whole seconds the next map page still owes the viewers
};

}  // namespace kx
