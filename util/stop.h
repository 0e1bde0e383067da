// The signals that end kavex (SIGTERM, SIGHUP, SIGINT): their handler only
// notes the signal, and the command loop ends the session as quit does. Every
// wait of the program (sleeps, shell commands, pipes) wakes for it.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <csignal>

namespace kx {

// The signal that asked kavex to end, 0 while none has. The only global of the
// program: a signal handler can reach nothing else.
extern volatile std::sig_atomic_t StopSignal;

// Installs the handler for SIGTERM, SIGHUP and SIGINT (those not ignored when
// kavex started, as a background job's SIGINT is). System calls it interrupts
// are restarted; only the waits below wake for it.
void catchstopsignals();
// The signal number once one has come, else 0.
inline int stopsignal() { return static_cast<int>(StopSignal); }
// Its name: "SIGTERM", "SIGHUP", "SIGINT".
const char* stopsignalname(int sig);

// poll that also wakes for a stop signal, one that came before the call as
// well as one that comes during it (no window between the look and the wait).
// timeout in seconds, below 0 for none. poll's result, or -1 with errno EINTR
// when a stop signal has come.
int stoppablepoll(pollfd* fds, nfds_t n, double timeout);

// Waits for the child and gives its wait status. When a stop signal comes
// while it waits, the child is sent that signal once (the user asked to end),
// and its end is awaited. A child started after the stop signal (quit's own
// lookups) is simply waited for.
int waitchild(pid_t pid);

}  // namespace kx
