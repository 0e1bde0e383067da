// Opening the keyboard window's terminal.
#pragma once

#include "util/array.h"

namespace kx {

// startxt for the keyboard window, with two differences: nothing that starts
// the window writes to our standard output (the command pipe to kavex, where
// only finished lines may appear; their messages go to standard error), and we
// let go of the pseudo-terminal's master once the terminal program holds it,
// so that closing the window ends the input of the returned slave.
int openwindow(const Text& sttycmd, const Text& xtcmd, int V);

// Closes every pseudo-terminal master this process holds. Returns how many.
int dropmasters();

}  // namespace kx
