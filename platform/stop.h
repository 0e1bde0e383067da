// The signals that end kavex (SIGTERM, SIGHUP, SIGINT, SIGQUIT): their handler
// only notes the signal, and the command loop ends the session as quit does.
// Every wait of the program (sleeps, shell commands, pipes) wakes for it. Only
// the first one names the end. A command that kavex waits for runs in a
// process group of its own: the first signal reaches all of it, not only its
// shell, and what of it outlives its shell is killed, for kavex is ending.
// Each one after the first ends, at once, the waits for commands that run
// when it comes, their group and their children killed: a command that
// ignores the first (a `system` command that traps SIGTERM) holds the end no
// longer than until the user asks again. What counts as come while a command
// runs is every signal after the moment before its spawn, so that none that
// comes while it starts is taken as dealt with. Kavex's own ending of what it
// started (quit's kill) is never cut short by them: its waits are bounded in
// time instead. SIGQUIT is ignored while kavex waits for a command, as
// system() ignores it: a Ctrl-\ then ends the command, not the session.
// At a terminal whose foreground kavex has, the command it waits for has the
// terminal instead (Foreground): the terminal's keys reach the command, not
// kavex, and a command that its Ctrl-C ends ends the session as the key
// would have.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <termios.h>

#include <csignal>

namespace kx {

// The signal that asked kavex to end (the first one), 0 while none has, plus
// StopAgain for each stop signal after it. The only global of the program: a
// signal handler can reach nothing else.
extern volatile std::sig_atomic_t StopSignal;
inline constexpr int StopAgain = 256;

// Installs the handler for SIGTERM, SIGHUP, SIGINT and SIGQUIT (those not
// ignored when kavex started, as a background job's SIGINT and SIGQUIT are).
// System calls it interrupts are restarted; only the waits below wake for it.
void catchstopsignals();
// The number of the first stop signal once one has come, else 0.
inline int stopsignal() { return static_cast<int>(StopSignal) % StopAgain; }
// How many stop signals came after the first (as far as they were counted).
inline int stopsagain() { return static_cast<int>(StopSignal) / StopAgain; }
// Its name: "SIGTERM", "SIGHUP", "SIGINT", "SIGQUIT".
const char* stopsignalname(int sig);

// poll that also wakes for a stop signal, one that came before the call as
// well as one that comes during it (no window between the look and the wait).
// timeout in seconds, below 0 for none. poll's result, or -1 with errno EINTR
// when a stop signal has come: when StopSignal differs from seen (by default
// any stop signal; a wait that has dealt with the signals so far passes what
// StopSignal was then, and wakes only for a later one).
int stoppablepoll(pollfd* fds, nfds_t n, double timeout, std::sig_atomic_t seen = 0);

// Notes sig as if it had come to kavex (the handler's step, the signals held
// back meanwhile): a command that the terminal's Ctrl-C ended asks kavex to
// end as the key would have had it reached kavex.
void notestopsignal(int sig);

// The controlling terminal while kavex waits for a command, given to the
// command's process group as a job-control shell gives it to a job, so that
// what is typed there (a line, Ctrl-C, Ctrl-\, Ctrl-Z) reaches the whole
// command. Only when kavex's group is the terminal's foreground group as the
// command starts (a group that kavex can name: in a PID namespace that its
// group lies outside of, it has none, and cannot take the terminal back);
// else there is none, and the command runs apart from the terminal. The
// terminal's modes are kept as it is lent and put back when the command ends
// by a signal or stops, as a job-control shell puts them back; a command that
// ends by itself leaves what it set. While it lives SIGCHLD is held back for
// stopfd, and SIGTTOU, so that kavex, in the background meanwhile, neither
// stops on a write to the terminal nor on taking it back.
class Foreground {
public:
    // wanted false: none (a command that is not waited for).
    explicit Foreground(bool wanted = true);
    // Takes the terminal back when the command's group still has it.
    ~Foreground();
    Foreground(const Foreground&) = delete;
    Foreground& operator=(const Foreground&) = delete;
    // The terminal to give the new group before its program runs; -1 when none.
    int terminal() const { return tty_; }
    // The command's group has been given it, or may have been (a start that failed).
    void lent() { lent_ = tty_ >= 0; }
    bool islent() const { return lent_; }
    // Kavex's group has it again: when the command has ended or stopped. A
    // terminal that refuses is said once on standard error.
    void takeback();
    // The terminal's modes as they were when it was lent, when they could be read.
    void putmodesback();
    // Readable when a child may have stopped; -1 when there is no terminal.
    int stopfd() const { return chld_; }
    // What made stopfd readable is taken away.
    void drain();
    // The command's group has stopped (Ctrl-Z): the terminal is taken back and
    // kavex stops its own group, as the key would have stopped the whole job,
    // so the user's shell sees the job stopped. Once continued (fg), kavex
    // gives the terminal to the command's group again when it has it (not
    // after bg), and continues the command. When kavex cannot stop (its group
    // orphaned) the command goes on with the terminal; without it, too, but
    // hung up first.
    void suspend(pid_t group);

private:
    int tty_ = -1;
    int chld_ = -1;
    pid_t mine_ = 0;  // kavex's group
    bool lent_ = false;
    bool modes_ = false;  // kept is the terminal's modes
    struct termios kept_{};
    bool heldchld_ = false, heldttou_ = false;  // blocked here, not before
};

// A child waited for as the stop signals ask: the first stop signal that comes
// while it runs is passed on to it once (the user asked to end), to its whole
// process group when it leads one of its own; any one that comes after that,
// or after the first when the child was started later, kills it, its group and
// every process below it (SIGKILL), so the wait ends at once. A child started
// after such a later signal is waited for until the next one. "While it runs"
// begins before its spawn: the watch is given what StopSignal stood at then
// (spawnshell's before), so that a signal that comes between the spawn and
// the watch is dealt with as one that comes later.
class StopWatch {
public:
    // seen: StopSignal before the child was spawned; group: the child leads a
    // process group of its own (spawnshell's Spawn::Group); term: the terminal
    // it was given, if any. While the terminal is lent a stop of the child
    // suspends kavex with it (Foreground::suspend), and a child ended by
    // SIGINT (the terminal's Ctrl-C) is taken as that signal come to kavex;
    // the terminal is taken back when it ends, and its modes put back when a
    // signal ended it.
    StopWatch(pid_t pid, std::sig_atomic_t seen, bool group, Foreground* term = nullptr);
    ~StopWatch();
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;
    // What StopSignal stood at when the child was last dealt with.
    std::sig_atomic_t seen() const { return seen_; }
    // Becomes readable when the child ends (-1 when the system gives none), for a poll.
    int endfd() const { return pidfd_; }
    // Becomes readable when the child may have stopped, for a poll; -1 when
    // its stops are not watched. Once readable, stopcheck deals with it.
    int stopfd() const { return term_ && !killed_ ? term_->stopfd() : -1; }
    void stopcheck();
    // After a wait woke for a stop signal: does as above. True when the child
    // was killed (the wait is over), false when it still runs.
    bool stopped();
    // Once the child has ended, before it is collected (while its zombie
    // keeps the group's number from being taken): when a stop signal was
    // passed on to it, what is left of its group is killed, since kavex is
    // ending; a program the command left behind must not outlive the session.
    void ended();
    // Waits for the child's end as above, then collects it: its wait status,
    // or -1 when it cannot be waited for.
    int wait();

private:
    void killall();
    pid_t pid_;
    bool group_;
    bool passed_ = false;  // the first stop signal was passed on to it
    bool over_ = false;    // ended() has run
    bool killed_ = false;  // killed by a later signal: its stops are ours
    int pidfd_ = -1;
    Foreground* term_;  // none when its stops are not watched
    std::sig_atomic_t seen_;
};

// Seconds of a clock that never jumps, for bounded waits.
double monotonic();

// Waits for the child and gives its wait status, as StopWatch says (seen is
// what StopSignal stood at before its spawn).
int waitchild(pid_t pid, std::sig_atomic_t seen, bool group = false, Foreground* term = nullptr);

// Waits for a child of kavex's own ending (quit's kill), which the stop
// signals never cut short: for at most bound seconds, then it is killed
// (with its group when it leads one) and collected. Its wait status.
int waitown(pid_t pid, bool group, double bound);

// Kills pid and every process below it (SIGKILL); they are held (SIGSTOP)
// while they are gathered, so that none starts one more in between.
void killtree(pid_t pid);

// A descriptor for the process, for waiting on its end and signalling it
// without mistaking another that takes its number later; -1 when the system
// gives none or the process is gone.
int processfd(pid_t pid);
// Sends sig to the process of such a descriptor; 0, or -1 with errno.
int signalprocess(int pfd, int sig);

}  // namespace kx
