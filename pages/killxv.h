// Ending the page viewers: those left by an earlier run (found by their
// command lines) and those that this run recorded in ShProcN.
#pragma once

#include "pages/xvstate.h"
#include "platform/world.h"
#include "util/array.h"

namespace kx {

// Finds the page viewers by their command lines and ends them.
void killxv(const World& env);

// The recorded viewers that still run their own viewer command: a slot's
// process is listed only while a fresh lookup still finds it by that viewer's
// command line, so a process number taken over by another program is never
// ended. Empty slots are skipped.
Num recordedviewers(const XvState& xv, const World& env);

}  // namespace kx
