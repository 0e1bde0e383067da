// Opening the keyboard window's terminal.
#pragma once

#include "util/array.h"

namespace kx {

// startxt for the keyboard window, with one difference: nothing that starts
// the window writes to our standard output (the command pipe to kavex, where
// only finished lines may appear; their messages go to standard error).
// As startxt does, we hold only the slave, so that closing the window ends
// the input of the returned slave.
int openwindow(const Text& sttycmd, const Text& xtcmd, int V);

}  // namespace kx
