// The handlers of the command table. Each takes the argument text of its
// line and says where the loop goes next.
#pragma once

#include "control/state.h"

namespace kx {

// Table, file and utility commands.
Next cmd_set(Kavex& k, const Text& Arg);
Next cmd_get(Kavex& k, const Text& Arg);
Next cmd_readtbl(Kavex& k, const Text& Arg);
Next cmd_writetbl(Kavex& k, const Text& Arg);
// The item commands copy, eval, index and pipe: the table operation with the argument unchanged.
template <void (*F)(VarTbl&, int, const Text&, const World&)>
Next cmd_item(Kavex& k, const Text& Arg) {
    F(k.Tbl, k.V, Arg, k.W);
    return Next::Choice;
}
Next cmd_read(Kavex& k, const Text& Arg);
Next cmd_write(Kavex& k, const Text& Arg);
Next cmd_system(Kavex& k, const Text& Arg);
Next cmd_dofile(Kavex& k, const Text& Arg);
Next cmd_comment(Kavex& k, const Text& Arg);
Next cmd_follow(Kavex& k, const Text& Arg);
Next cmd_print(Kavex& k, const Text& Arg);
Next cmd_pause(Kavex& k, const Text& Arg);
Next cmd_continue(Kavex& k, const Text& Arg);
Next cmd_flush(Kavex& k, const Text& Arg);
Next cmd_help(Kavex& k, const Text& Arg);
Next cmd_about(Kavex& k, const Text& Arg);
Next cmd_commands(Kavex& k, const Text& Arg);
Next cmd_variables(Kavex& k, const Text& Arg);
Next cmd_files(Kavex& k, const Text& Arg);

// quit: ends what this run started, closes the descriptors, leaves the loop.
Next cmd_quit(Kavex& k, const Text& Arg);
// The end on a stop signal: said on standard output, then quit's steps.
void stopquit(Kavex& k, int sig);
// Looks up the title viewer and the three sources by their command lines
// (TiProcN, HwProcN, CwProcN, CkProcN).
void findstarted(Kavex& k);

// Writes the line run before (when there is one) to the processed window and
// forgets it, so that it is echoed once.
void echoline(Kavex& k);
// A text to an output window; nothing when the window could not be opened.
void towindow(OutWindow& w, const Text& text);
// A result line, followed by a line feed, to the log window (and log.txt while Log is on).
void tolog(Kavex& k, const Text& line);
// A line that says what went wrong, followed by a line feed, to the log window
// only: log.txt keeps the results, the user watching the window is told the rest.
void towatcher(Kavex& k, const Text& line);
// towatcher of a line said on standard output already: said there only once.
void towatcheragain(Kavex& k, const Text& line);
// A failure said on standard output that a log line after it says again in
// its own words: not said where the log window's lines go to standard output
// (without a display), so that it comes there once.
void saybeforelog(Kavex& k, const Text& line);
// The "Not drawn" lines of the pages made since the last call, to the log window.
void logunsaid(Kavex& k);

}  // namespace kx
