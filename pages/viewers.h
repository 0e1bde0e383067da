// The page viewers: one image viewer per result page, started once in polling
// mode on its PostScript file and found again by its command line, and the
// pacing of the map pictures through XvState.
#pragma once

#include "pages/pagetable.h"
#include "pages/xvstate.h"
#include "world/world.h"
#include "util/array.h"

namespace kx {

// Start command of a viewer (window name in double quotes) and its lookup
// text (the same without the quotes, as the process list shows it).
Text xvcall(Viewer w);
Text xvlookup(Viewer w);
// The lookup text of a program that is still being started in the background
// (START &): its shell, and the shell's copy that has not yet become the
// program, show START as written. A lookup drops double quotes, so each one
// stands here as ".", any character; the program itself, whose command line
// has no quotes, is not found by it.
Text startinglookup(const Text& start);
// The same for viewer w's start command.
Text xvstarting(Viewer w);

// Seconds the next map page still owes the viewers at clock time now: until
// TimeMarkXV + DelayXV. A clock that reads earlier than TimeMarkXV has been set
// back: the mark moves back to now, so that neither a map page nor the next run
// of a show is held back for longer than DelayXV from then on.
double xvowed(XvState& xv, double now);

// The viewer step: start viewer w in the background unless one runs, record
// what was started in its slot; after starting the map viewer DelayXV is 10.
// Without a display (xv.NoDisplay), or once the session is ending (a stop
// signal: env.stopping), it starts nothing.
void startxv(XvState& xv, int V, Viewer w, const World& env);

}  // namespace kx
