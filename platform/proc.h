// Finding our own running programs by their command lines, and ending them.
// Other sessions of kavex run on the same machine under the same command
// lines, so a lookup only ever sees the processes of this user that run in
// our working directory: that is where we start every child, and where an
// earlier run in the same directory left its leftovers.
#pragma once

#include <vector>

#include "util/array.h"

namespace kx {

// One process as the process lister shows it: its number right-aligned in
// 5 columns, a blank, and its arguments joined by blanks; and its arguments
// one by one (control characters shown as in the line).
struct ListedProc {
    long pid = 0;
    Text line;
    std::vector<Text> args;
};

// The process numbers (an integer vector, in process-number order, possibly
// empty) of our own processes (see above) that run the program looked for:
// the lookup text (Cmd without its double quotes, cut to 55 characters, a
// basic regular expression) matches from one of the process's program words
// (see matchlines). The lines that matched, each ended by a line feed, are
// left in the scratch file "procn".
Num getprocn(const Text& Cmd);

// Ends the listed processes with the termination request, through the shell's
// kill. Process 1, numbers of 0 or below and this program itself are never
// ended. Nothing listed (or nothing left): no command runs. Prints nothing.
// No stop signal cuts it short; it waits for them to go, and those still
// there after KillWait seconds are killed (SIGKILL).
void killproc(const Num& ProcN);
inline constexpr double KillWait = 3;

// The lookup text of a command: double quotes removed, first 55 characters.
Text lookuptext(const Text& Cmd);
// The listed line of a process from the bytes of its command line (arguments
// ended by NUL characters): NULs between arguments become blanks, other
// control characters "?", as the process lister prints them.
Text listedline(long pid, const Text& cmdline);
// The listed process from the bytes of its command line: its line and its arguments.
ListedProc listedproc(long pid, const Text& cmdline);
// The processes that run what Look, a basic regular expression, names, in
// their order. Look must match at the start of a program word and may go on
// over the words after it, joined by blanks; a blank before the word may
// stand first in Look (as the blank that ends the lister's number field).
// The program words of a process:
// - its first argument, as written and by its base name;
// - for a shell (sh, dash, bash ...) run with -c, the command text (its
//   first word also by its base name) and the name after it ($0);
// - for an interpreter (a shell, wish, tclsh, perl, python, env ...) the
//   script it runs, its first argument after the options, as written and by
//   its base name; that script may be an interpreter again.
// A word that is only an argument of another program (an editor's file,
// a pager's, man's page) is never one, so "vi ../TclTk/kavex_help.wsh" does
// not run the help script. A text that is no regular expression finds
// nothing and says why on standard error.
std::vector<ListedProc> matchlines(const std::vector<ListedProc>& procs, const Text& Look);
// Our own processes that show a command line (ended ones waiting to be
// collected show none), in process-number order. One that is between two
// programs (in exec) shows none for a moment: it is looked at again, for at
// most ChangingWait seconds, so that a program just being started is found.
std::vector<ListedProc> ownprocesses();
inline constexpr double ChangingWait = 0.25;
// The kill command for a list (already cleared of numbers never to end):
// "kill " and each number right-aligned in 7 columns, with at least one blank
// between two numbers; empty for an empty list.
Text killcmd(const Num& ProcN);

}  // namespace kx
