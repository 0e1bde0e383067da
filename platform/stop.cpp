// The signals that end kavex, and the waits that wake for them.
#include "platform/stop.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/files.h"

namespace kx {

volatile std::sig_atomic_t StopSignal = 0;

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// The stop signals are held back while it runs, so no other one comes
// between its look and its change.
extern "C" void notestop(int sig) {
    if (StopSignal == 0)
        StopSignal = sig;
    else if (StopSignal <= INT_MAX - StopAgain)
        StopSignal = StopSignal + StopAgain;
}

sigset_t stopset() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : kStopSignals) sigaddset(&s, sig);
    return s;
}

}  // namespace

void catchstopsignals() {
    for (int sig : kStopSignals) {
        struct sigaction old{};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction sa{};
        sa.sa_handler = notestop;
        sa.sa_mask = stopset();
        // Reads and writes go on where they were: a map set being written is
        // finished, and the loop ends the session after it.
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
}

void notestopsignal(int sig) {
    const sigset_t stop = stopset();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &stop, &old);
    notestop(sig);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

const char* stopsignalname(int sig) {
    switch (sig) {
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        case SIGINT: return "SIGINT";
        case SIGQUIT: return "SIGQUIT";
        default: return "a signal";
    }
}

int stoppablepoll(pollfd* fds, nfds_t n, double timeout, std::sig_atomic_t seen) {
    // The stop signals are held back while we look at the flag, and let in
    // only inside ppoll, which they then interrupt: one that comes between
    // the look and the wait is not missed.
    const sigset_t stop = stopset();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &stop, &old);
    int r;
    if (StopSignal != seen) {
        errno = EINTR;
        r = -1;
    } else {
        struct timespec ts{};
        if (timeout >= 0) {
            const double whole = std::floor(timeout);
            ts.tv_sec = static_cast<time_t>(whole);
            ts.tv_nsec = static_cast<long>(std::floor((timeout - whole) * 1e9));
        }
        sigset_t during = old;
        for (int sig : kStopSignals) sigdelset(&during, sig);
        r = ppoll(fds, n, timeout >= 0 ? &ts : nullptr, &during);
    }
    const int err = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return r;
}

namespace {

// The parent of a process, from /proc; 0 when it cannot be read.
pid_t parentof(const char* pid) {
    char path[64], buf[512];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    std::FILE* f = std::fopen(path, "re");
    if (!f) return 0;
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const char* close = std::strrchr(buf, ')');
    if (!close || close[1] != ' ' || !close[2] || close[3] != ' ') return 0;
    return static_cast<pid_t>(std::atol(close + 4));
}

}  // namespace

void killtree(pid_t pid) {
    if (pid <= 1) return;
    std::vector<pid_t> held{pid};
    kill(pid, SIGSTOP);
    // Again while one more is found: a held process starts no other, so this ends.
    for (bool more = true; more;) {
        more = false;
        DIR* d = opendir("/proc");
        if (!d) break;
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
            const pid_t p = static_cast<pid_t>(std::atol(e->d_name));
            if (p == getpid() || std::find(held.begin(), held.end(), p) != held.end()) continue;
            if (std::find(held.begin(), held.end(), parentof(e->d_name)) == held.end()) continue;
            kill(p, SIGSTOP);
            held.push_back(p);
            more = true;
        }
        closedir(d);
    }
    for (pid_t p : held) kill(p, SIGKILL);
}

int processfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int signalprocess(int pfd, int sig) { return static_cast<int>(syscall(SYS_pidfd_send_signal, pfd, sig, nullptr, 0)); }

Foreground::Foreground(bool wanted) {
    if (!wanted) return;
    // Opened anew for each command: the terminal may have hung up, or kavex
    // may have been put in the background, since the last one.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    // A group outside our PID namespace is 0 here, as is the terminal's
    // foreground then: kavex could not name its group to take the terminal back.
    const pid_t mine = getpgrp();
    if (mine <= 0 || tcgetpgrp(fd) != mine) {
        ::close(fd);
        return;
    }
    sigset_t held, old;
    sigemptyset(&held);
    sigaddset(&held, SIGCHLD);
    sigaddset(&held, SIGTTOU);
    sigprocmask(SIG_BLOCK, &held, &old);
    heldchld_ = !sigismember(&old, SIGCHLD);
    heldttou_ = !sigismember(&old, SIGTTOU);
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    chld_ = signalfd(-1, &chld, SFD_NONBLOCK | SFD_CLOEXEC);
    // Without a way to see the command stop, a Ctrl-Z would leave the
    // terminal with a stopped command: it is not lent then.
    if (chld_ < 0) {
        ::close(fd);
        return;
    }
    tty_ = fd;
    mine_ = mine;
    modes_ = tcgetattr(fd, &kept_) == 0;
}

Foreground::~Foreground() {
    takeback();
    if (chld_ >= 0) ::close(chld_);
    if (tty_ >= 0) ::close(tty_);
    sigset_t held;
    sigemptyset(&held);
    if (heldchld_) sigaddset(&held, SIGCHLD);
    if (heldttou_) sigaddset(&held, SIGTTOU);
    // A SIGCHLD held back meanwhile is let go to its default, which drops it.
    sigprocmask(SIG_UNBLOCK, &held, nullptr);
}

void Foreground::takeback() {
    if (!lent_) return;
    lent_ = false;
    // SIGTTOU is held back: kavex is in the background until this returns.
    if (tcsetpgrp(tty_, mine_) == 0) return;
    // Hung up, or no longer kavex's terminal: the next command finds kavex
    // out of its foreground and runs apart from it.
    static bool said = false;
    if (said) return;
    said = true;
    const int err = errno;
    std::fflush(stdout);
    std::fprintf(stderr, " ... kavex: could not take the terminal back after a command: %s\n", std::strerror(err));
}

void Foreground::putmodesback() {
    if (tty_ < 0 || !modes_) return;
    // Kavex is in the foreground again, or SIGTTOU held back keeps the write from stopping it.
    while (tcsetattr(tty_, TCSADRAIN, &kept_) != 0 && errno == EINTR) {
    }
}

void Foreground::drain() {
    if (chld_ < 0) return;
    signalfd_siginfo info{};
    while (::read(chld_, &info, sizeof info) > 0) {
    }
}

void Foreground::suspend(pid_t group) {
    takeback();
    putmodesback();
    // Stopped here until continued, which leaves a SIGCONT held back; none
    // when kavex could not stop (its group orphaned, SIGTSTP ignored).
    sigset_t cont, old;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    sigprocmask(SIG_BLOCK, &cont, &old);
    kill(0, SIGTSTP);
    sigset_t pending;
    sigpending(&pending);
    const bool continued = sigismember(&pending, SIGCONT) == 1;
    if (continued) {
        const struct timespec now{0, 0};
        sigtimedwait(&cont, nullptr, &now);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (tcgetpgrp(tty_) == mine_ && tcsetpgrp(tty_, group) == 0) lent_ = true;
    // Neither stopped with kavex nor given the terminal, the command would
    // stop on it again and again: it is hung up, as the system hangs up a
    // stopped group that nobody can continue.
    if (!continued && !lent_) kill(-group, SIGHUP);
    kill(-group, SIGCONT);
}

StopWatch::StopWatch(pid_t pid, std::sig_atomic_t seen, bool group, Foreground* term)
    : pid_(pid), group_(group), pidfd_(processfd(pid)), term_(group && term && term->stopfd() >= 0 ? term : nullptr),
      seen_(seen) {}

StopWatch::~StopWatch() {
    if (pidfd_ >= 0) ::close(pidfd_);
}

void StopWatch::stopcheck() {
    if (!term_) return;
    term_->drain();
    if (killed_ || over_) return;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WNOHANG) != 0 || info.si_pid != pid_) return;
    term_->suspend(pid_);
}

void StopWatch::killall() {
    killed_ = true;
    // The group is held first, so that none of it starts one more while the
    // tree below the child (which may have left the group) is gathered.
    if (group_) kill(-pid_, SIGSTOP);
    killtree(pid_);
    if (group_) kill(-pid_, SIGKILL);
}

bool StopWatch::stopped() {
    const std::sig_atomic_t now = StopSignal;
    if (now == seen_) return false;
    const bool first = seen_ == 0 && now < StopAgain;
    seen_ = now;
    if (first) {
        kill(group_ ? -pid_ : pid_, now);
        passed_ = true;
        return false;
    }
    killall();
    return true;
}

void StopWatch::ended() {
    if (over_) return;
    over_ = true;
    if (term_ && term_->islent()) {
        siginfo_t info{};
        const bool bysignal =
            killed_ || (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                        info.si_pid == pid_ && (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED));
        // Ended by SIGINT while it had the terminal: the user's Ctrl-C, which
        // ends the session as it does when it reaches kavex; it reached the
        // whole command, so what is left of its group goes as after a signal
        // passed on.
        if (bysignal && !killed_ && info.si_status == SIGINT) {
            notestopsignal(SIGINT);
            seen_ = StopSignal;
            passed_ = true;
        }
        term_->takeback();
        // A command that a signal ended had no say in the modes it leaves.
        if (bysignal) term_->putmodesback();
    }
    if (passed_ && group_) kill(-pid_, SIGKILL);
}

int StopWatch::wait() {
    if (pidfd_ >= 0) {
        for (;;) {
            pollfd p[2] = {{pidfd_, POLLIN, 0}, {stopfd(), POLLIN, 0}};
            const int r = stoppablepoll(p, p[1].fd >= 0 ? 2 : 1, -1, seen_);
            if (r > 0 && p[0].revents) break;
            if (r > 0) {
                stopcheck();
                continue;
            }
            if (r < 0 && errno == EINTR) {
                // Passed on, or killed: either way the child's end is awaited here.
                stopped();
                continue;
            }
            if (r < 0) break;
        }
    } else {
        // Without a descriptor to poll the child is only waited for; the
        // zombie is kept until the group has been dealt with.
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
    }
    ended();
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

double monotonic() {
    struct timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int waitchild(pid_t pid, std::sig_atomic_t seen, bool group, Foreground* term) {
    StopWatch watch(pid, seen, group, term);
    return watch.wait();
}

int waitown(pid_t pid, bool group, double bound) {
    const int pfd = processfd(pid);
    const double until = monotonic() + bound;
    int status = -1;
    for (bool killed = false;;) {
        // Plain waits: a stop signal interrupts them, and they go on.
        int st = 0;
        const pid_t got = waitpid(pid, &st, WNOHANG);
        if (got == pid) {
            status = st;
            break;
        }
        if (got < 0 && errno != EINTR) break;
        const double left = until - monotonic();
        if (left <= 0 && !killed) {
            kill(group ? -pid : pid, SIGKILL);
            killed = true;
        }
        if (pfd >= 0 && !killed) {
            pollfd p{pfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::ceil(left * 1000)));
        } else {
            pause10ms();
        }
    }
    if (pfd >= 0) ::close(pfd);
    return status;
}

}  // namespace kx
