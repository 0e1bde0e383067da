// Terminal windows: a terminal program in slave mode on a pseudo-terminal,
// the program holding the slave. Shared by kavex and kavexkey.
#pragma once

#include "util/array.h"

namespace kx {

// Opens a window: takes a free pseudo-terminal pair, starts XTcmd in the
// background with the slave-mode option for its master appended, opens the
// slave for reading and writing (never as our controlling terminal) and sets
// its mode with SttyCmd (empty: the mode is left alone). Returns the slave's
// descriptor, blocking as opened; -1 when no pseudo-terminal can be had (a
// message says so) or the slave does not open. The master stays open for the
// life of the program; only the terminal program inherits it.
// V not 0: " ... startxt: x terminal TTY started in mode STTYCMD".
int startxt(const Text& SttyCmd, const Text& XTcmd, int V);

// startxt for a window that is only written (the output windows of kavex):
// writes never block, so a window whose terminal program is gone or never
// started gives the write notice instead of stopping the program.
int startoutxt(const Text& SttyCmd, const Text& XTcmd, int V);

// The command that starts the terminal program: XTcmd, " -S", the slave's name
// below /dev/pts/, "/", the master's descriptor number and " & ".
Text xtstartcmd(const Text& XTcmd, const Text& TtyName, int FdP);
// The mode command for a slave: SttyCmd, " < " and the slave's path; empty when SttyCmd is.
Text sttycmd(const Text& SttyCmd, const Text& Tty);

// What a descriptor gives now (readfile on a descriptor): on a blocking
// terminal one read that waits for input, at most 80 characters; empty at
// end of input or on an error.
Text readfd(int fd);
// One write of text to a descriptor, with the write notices of writefile.
long writefd(int fd, const Text& text);

}  // namespace kx
