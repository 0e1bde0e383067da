// The signals that end kavex (SIGTERM, SIGHUP, SIGINT): their handler only
// notes the signal, and the command loop ends the session as quit does. Every
// wait of the program (sleeps, shell commands, pipes) wakes for it. Only the
// first one names the end; each one after it ends, at once, the waits for
// commands that run when it comes, their children killed: a command that
// ignores the first (a `system` command that traps SIGTERM) holds the end no
// longer than until the user asks again.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <csignal>

namespace kx {

// The signal that asked kavex to end (the first one), 0 while none has, plus
// StopAgain for each stop signal after it. The only global of the program: a
// signal handler can reach nothing else.
extern volatile std::sig_atomic_t StopSignal;
inline constexpr int StopAgain = 256;

// Installs the handler for SIGTERM, SIGHUP and SIGINT (those not ignored when
// kavex started, as a background job's SIGINT is). System calls it interrupts
// are restarted; only the waits below wake for it.
void catchstopsignals();
// The number of the first stop signal once one has come, else 0.
inline int stopsignal() { return static_cast<int>(StopSignal) % StopAgain; }
// How many stop signals came after the first (as far as they were counted).
inline int stopsagain() { return static_cast<int>(StopSignal) / StopAgain; }
// Its name: "SIGTERM", "SIGHUP", "SIGINT".
const char* stopsignalname(int sig);

// poll that also wakes for a stop signal, one that came before the call as
// well as one that comes during it (no window between the look and the wait).
// timeout in seconds, below 0 for none. poll's result, or -1 with errno EINTR
// when a stop signal has come: when StopSignal differs from seen (by default
// any stop signal; a wait that has dealt with the signals so far passes what
// StopSignal was then, and wakes only for a later one).
int stoppablepoll(pollfd* fds, nfds_t n, double timeout, std::sig_atomic_t seen = 0);

// A child waited for as the stop signals ask: the first stop signal that comes
// while it runs is passed on to it once (the user asked to end); any one that
// comes after that, or after the first when the child was started later (quit's
// own commands), kills it and every process below it (SIGKILL), so the wait
// ends at once. A child started after such a later signal is waited for until
// the next one.
class StopWatch {
public:
    explicit StopWatch(pid_t pid) : pid_(pid), seen_(StopSignal) {}
    // What StopSignal stood at when the child was last dealt with.
    std::sig_atomic_t seen() const { return seen_; }
    // After a wait woke for a stop signal: does as above. True when the child
    // was killed (the wait is over), false when it still runs.
    bool stopped();

private:
    pid_t pid_;
    std::sig_atomic_t seen_;
};

// Waits for the child and gives its wait status, as StopWatch says.
int waitchild(pid_t pid);

// Kills pid and every process below it (SIGKILL); they are held (SIGSTOP)
// while they are gathered, so that none starts one more in between.
void killtree(pid_t pid);

}  // namespace kx
