// Finding running programs by their command lines, and ending them.
#pragma once

#include "util/array.h"

namespace kx {

// The process numbers (an integer vector, in the lister's order, possibly
// empty) of the running processes whose listed line holds the lookup text:
// Cmd without its double quotes, cut to 55 characters, searched as a basic
// regular expression; lines that hold "grep" are dropped. The lines that
// matched are left in the scratch file "procn".
Num getprocn(const Text& Cmd);

// Ends the listed processes with the termination request, through the shell's
// kill. Process 1, numbers of 0 or below and this program itself are never
// ended. Nothing listed (or nothing left): no command runs. Prints nothing.
void killproc(const Num& ProcN);

// The lookup text of a command: double quotes removed, first 55 characters.
Text lookuptext(const Text& Cmd);
// The shell command of a lookup of an already cut lookup text.
Text lookupcmd(const Text& Look);
// The kill command for a list (already cleared of numbers never to end):
// "kill " and each number right-aligned in 7 columns, with at least one blank
// between two numbers; empty for an empty list.
Text killcmd(const Num& ProcN);

}  // namespace kx
