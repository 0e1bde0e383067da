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
Next cmd_copy(Kavex& k, const Text& Arg);
Next cmd_eval(Kavex& k, const Text& Arg);
Next cmd_index(Kavex& k, const Text& Arg);
Next cmd_read(Kavex& k, const Text& Arg);
Next cmd_write(Kavex& k, const Text& Arg);
Next cmd_system(Kavex& k, const Text& Arg);
Next cmd_pipe(Kavex& k, const Text& Arg);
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

// Writes the line run before (when there is one) to the processed window and
// forgets it, so that it is echoed once.
void echoline(Kavex& k);
// A text to an output window; nothing when the window could not be opened.
void towindow(int fd, const Text& text);

}  // namespace kx
