// Child programs: shell commands waited for (their status, what they wrote on
// standard error), pipes through a command, the spawn they all start with,
// and the program's sleep and clock. The text of commands and of their
// failures is util/shelltext.h.
#pragma once

#include <sys/types.h>

#include <vector>

#include "platform/stop.h"
#include "util/array.h"

namespace kx {

// A shell command waited for: its wait status. It runs in a process group of
// its own, so that a stop signal reaches all of it (platform/stop.h). When
// kavex's group is its terminal's foreground group, the command's group is
// given the terminal until it ends or stops, as a job-control shell does
// (platform/stop.h, Foreground): what is typed there reaches the command.
// Else a read from the terminal fails in it rather than stopping it (SIGTTIN
// and SIGTTOU ignored), for kavex waits on it. A command that ends in "&"
// runs what it puts in the background apart from the terminal, as that is
// not waited for: only its shell is.
int shell(const Text& cmd);
// A shell command of kavex's own ending of what it started (quit's kill):
// as shell, but never cut short by a stop signal, and in a group of its own
// that no Ctrl-C at the terminal reaches either; waited for at most bound
// seconds, then killed. Its wait status, -1 when it could not be started.
int ownshell(const Text& cmd, double bound);
// As shell, and err gets what the command wrote to its standard error, its
// line feeds at the end removed (all of it still reaches ours). Waits for
// everything that holds that standard error open, so not for commands that
// end in "&".
int shellerr(const Text& cmd, Text& err);
// in on the command's standard input, its standard output back: all of it
// while its shell runs, then what the pipe holds when the shell has ended (a
// program it left running, "sleep 200 &", is neither waited for nor fed).
// In a group of its own, as shell.
Text pipe(const Text& cmd, const Text& in);
double sleep(double seconds);
double clock();

// Where a shell that spawnshell starts runs. Each leads a process group of
// its own, SIGTTIN and SIGTTOU ignored: out of the terminal's foreground
// group, so that a key typed there reaches kavex (or the command it waits
// for) and nothing that kavex started stops or ends with it.
enum class Spawn {
    Apart,   // not waited for (only its shell, at once): the command sources, the terminal programs, a command ending in "&"
    Group,   // a command waited for, given the terminal when it is kavex's (see shell)
    Ending,  // as Group, for kavex's own ending, never given the terminal: tried again for want of processes even after a stop signal
};

// A descriptor of ours that the child gets under the number to.
struct Dup {
    int from, to;
};

// Starts /bin/sh -c cmd with posix_spawn (never fork: kavex's pages would
// all take copy-on-write faults after it), with the descriptors dups, SIGINT
// and SIGQUIT at their defaults unless we ignore them, as system() gives
// them, and SIGPIPE at its default. For Spawn::Group with a terminal in term
// the new group takes the terminal before the shell runs (term is told); a
// start that the terminal refuses is made again without it. What is buffered
// for standard output and error goes out first. The child, or -1 with errno.
// Every descriptor of ours closes on exec unless dups names it. before, when
// given, gets what StopSignal stood at before the spawn: what a StopWatch of
// the child takes as seen, so that a signal that comes as the child starts
// is dealt with by the wait.
pid_t spawnshell(const Text& cmd, const std::vector<Dup>& dups = {}, Spawn where = Spawn::Apart,
                 Foreground* term = nullptr, std::sig_atomic_t* before = nullptr);

}  // namespace kx
