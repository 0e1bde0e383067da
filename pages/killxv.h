// Ending the page viewers: those left by an earlier run (found by their
// command lines) and those of this run.
#pragma once

#include "pages/xvstate.h"
#include "world/world.h"
#include "util/array.h"

namespace kx {

// Finds the page viewers by their command lines and ends them; with them
// those whose shell is still starting them.
void killxv(const World& env);

// The recorded viewers that still run their own viewer command: a slot's
// process is listed only while a fresh lookup still finds it by that viewer's
// command line, so a process number taken over by another program is never
// ended. Empty slots are skipped.
Num recordedviewers(const XvState& xv, const World& env);

// Ends every page viewer of this session, at quit: the recorded ones that
// still run their viewer, and those found now by the viewers' command lines,
// a viewer whose shell has not yet become it among them (a slot at 0 is no
// proof that none runs: its start may not have shown yet when it was looked
// for). Looks again after each ending until a look finds none it has not
// ended, so one that shows only while the others are ended is ended too.
void endviewers(const XvState& xv, const World& env);

}  // namespace kx
