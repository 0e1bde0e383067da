// show and analyse: the command handlers and the steps that the scheduler of
// the command loop calls, one per pass, while a run list is being worked on.
// Every function here ends the pass in which it runs.
#pragma once

#include "control/state.h"

namespace kx {

// show ARG: the runs of ARG become the list (Showing), the line is echoed,
// then the run step in the same pass.
void cmd_show(Kavex& k, const Text& Arg);
// analyse ARG: the runs of ARG paired (Analysing), the line echoed, then the pair step.
void cmd_analyse(Kavex& k, const Text& Arg);

// Called when Numors is not empty and Showing is set: pacing gate, next run,
// then the follow check.
void runstep(Kavex& k);
// Called when Waiting is set and Follow is on: waits for the awaited run's file.
void followcheck(Kavex& k);
// Called when Numors is not empty and Analysing is set: the next pair.
void pairstep(Kavex& k);
// Called when a print mark is set and Print is on: prints the page, clears both marks.
void printstep(Kavex& k);

// The page of the current run to the printer; the print marks are left alone
// (the print command, and the print step above).
void printcurrent(Kavex& k);

}  // namespace kx
