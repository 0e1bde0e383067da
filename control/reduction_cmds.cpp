// Placeholder until the reduction is joined to the command table: each
// command says that it is not available and changes nothing.
#include "control/reduction_cmds.h"

#include <cstdio>

namespace kx {

namespace {
void notavailable(const char* what) {
    std::printf(" ... kavex: %s: not available in this build\n", what);
    std::fflush(stdout);
}
}  // namespace

void cmd_clearwater(Kavex&, const Text&) { notavailable("clearwater"); }
void cmd_normalise(Kavex&, const Text&) { notavailable("normalise"); }
void cmd_background(Kavex&, const Text&) { notavailable("background"); }
void cmd_getpeak(Kavex&, const Text&) { notavailable("getpeak"); }
void cmd_saveecs(Kavex&, const Text&) { notavailable("saveecs"); }
void cmd_subecs(Kavex&, const Text&) { notavailable("subecs"); }
void cmd_deteff(Kavex&, const Text&) { notavailable("deteff"); }
void cmd_fitwater(Kavex&, const Text&) { notavailable("fitwater"); }
void cmd_attqmask(Kavex&, const Text&) { notavailable("attqmask"); }
void cmd_makemask(Kavex&, const Text&) { notavailable("makemask"); }
void cmd_getmaps(Kavex&, const Text&) { notavailable("getmaps"); }

}  // namespace kx
