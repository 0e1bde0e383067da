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
// message says so) or the slave does not open. Only the terminal program
// holds the master: we let go of ours once it has it, so that a window the
// user closes (or one whose program never started) hangs up the slave, which
// then reads as ended and refuses writes.
// V not 0: " ... startxt: x terminal TTY started in mode STTYCMD".
int startxt(const Text& SttyCmd, const Text& XTcmd, int V);

// startxt for the keyboard window, with one difference: nothing that starts
// the window writes to our standard output (the command pipe to kavex, where
// only finished lines may appear; their messages go to standard error).
// As startxt does, we hold only the slave, so that closing the window ends
// the input of the returned slave.
int openwindow(const Text& sttycmd, const Text& xtcmd, int V);

// An output window of kavex: written only, and never waited for.
struct OutWindow {
    int fd = -1;    // the slave; -1 when the window could not be opened
    Text name;      // the window's name, for the notices
    long lost = 0;  // writes lost since the window stopped taking them
    bool none = false;  // not opened, as there is no display: what it is sent is dropped unsaid
    bool saysout = false;  // none, and what it is sent goes to standard output instead
};

// The window Name where no display answers: it is not opened, and nothing
// is said of what it would have shown; unless sayout, when what it is sent
// goes to standard output (the log window's lines are results and failures
// a user without a display must still read).
OutWindow nowindow(const Text& Name, bool sayout = false);

// startxt for an output window named Name: writes never block, so a window
// whose terminal program is stopped, gone or never started loses text
// instead of stopping the program.
OutWindow startoutxt(const Text& Name, const Text& SttyCmd, const Text& XTcmd, int V);

// One write of text to the window. A window that stops taking what is written
// is reported on standard error once when it starts losing text, with the
// reason, and once when that ends (at the next whole write, or windowend);
// the writes between are lost without a word. The bytes written, or -1; 0 for
// a window that is none.
long windowwrite(OutWindow& w, const Text& text);
// windowwrite of a text that was said on standard output already: a window
// whose texts go to standard output does not say it a second time.
long windowwriteagain(OutWindow& w, const Text& text);
// The window is done with: the notice of what it lost, when it is still losing.
// The descriptor is not closed here.
void windowend(OutWindow& w);

// The command that starts the terminal program: XTcmd, " -S", the slave's name
// below /dev/pts/, "/", the master's descriptor number and " & ".
Text xtstartcmd(const Text& XTcmd, const Text& TtyName, int FdP);
// The mode command for a slave: SttyCmd, " < " and the slave's path; empty when SttyCmd is.
Text sttycmd(const Text& SttyCmd, const Text& Tty);

// A standard output that can no longer be written (a pipe whose reader has
// gone, a full disk) neither ends nor silences kavex: SIGPIPE is ignored (the
// programs kavex starts get it at its default), each write to standard output
// (printf, std::cout) is tried whole, the first that fails is said once on
// standard error, and every write counts as done, so that neither stdio's
// error flag nor std::cout's badbit keeps a later one from being tried. Once,
// before anything is written there.
void keepstdout();

// What a descriptor gives now (readfile on a descriptor): on a blocking
// terminal one read that waits for input, at most 80 characters; empty at
// end of input or on an error.
Text readfd(int fd);
// One write of text to a descriptor, with the write notices of writefile.
long writefd(int fd, const Text& text);

}  // namespace kx
