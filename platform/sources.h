// Child programs with pipes, and the three command sources of kavex.
#pragma once

#include <unistd.h>

#include <functional>
#include <vector>

#include "util/array.h"

namespace kx {

// Starts Cmd through the shell in a child, with a pipe on each descriptor that
// the selection names (4 characters each: two digits of the child's descriptor,
// "i" when the child reads it, "n" when our end does not block). Returns our
// end of each pipe in selection order. Our ends are not inherited by later children.
// The child's process number goes to *child when asked for: it is ours to collect.
std::vector<int> spawn(const Text& Sel, const Text& Cmd, pid_t* child = nullptr);

// Closes each descriptor in order; one that cannot be closed is reported on
// standard error and the others are still closed. Returns those closed.
using ::close;
std::vector<int> close(const std::vector<int>& Fds);

// The command texts of the three sources; also the texts they are found by.
inline const Text HwCmd = "../TclTk/kavex_help.wsh";
inline const Text CwCmd = "../TclTk/kavex_control.wsh";
inline const Text CkCmd = " kavexkey";

// Our ends of each source's pipes: [0] the write end of its standard input
// (kept open, never written), [1] the non-blocking read end of its standard output.
struct CmdSources {
    std::vector<int> FdHw, FdCw, FdCk;
    // Our children that run them (help, control, keyboard); 0 once collected.
    pid_t Children[3] = {0, 0, 0};
};

// Starts help, control and keyboard, in this order.
CmdSources startsources();
// What help, control and keyboard have written since the last read, in that
// order, joined; never waits. A source that has ended gives nothing, and its
// child is collected here, without waiting, so that none stays a zombie.
// Each pipe is read through readfd (the World's, as the loop is given it).
Text readsources(CmdSources& s, const std::function<Text(int fd)>& readfd);
// Collects those children of the sources that have ended; never waits. Only
// these are collected: the shell commands wait for their own children.
void reapsources(CmdSources& s);

}  // namespace kx
