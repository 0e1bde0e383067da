// The signals that end kavex, and the waits that wake for them.
#include "util/stop.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <ctime>

namespace kx {

volatile std::sig_atomic_t StopSignal = 0;

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};

extern "C" void notestop(int sig) {
    if (StopSignal == 0) StopSignal = sig;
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
        sigemptyset(&sa.sa_mask);
        // Reads and writes go on where they were: a map set being written is
        // finished, and the loop ends the session after it.
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
}

const char* stopsignalname(int sig) {
    switch (sig) {
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        case SIGINT: return "SIGINT";
        default: return "a signal";
    }
}

int stoppablepoll(pollfd* fds, nfds_t n, double timeout) {
    // The stop signals are held back while we look at the flag, and let in
    // only inside ppoll, which they then interrupt: one that comes between
    // the look and the wait is not missed.
    const sigset_t stop = stopset();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &stop, &old);
    int r;
    if (StopSignal) {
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

int waitchild(pid_t pid) {
    int status = 0;
    if (!StopSignal) {
        // A descriptor that becomes readable when the child ends: poll can wait on it.
        const int pfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (pfd >= 0) {
            pollfd p{pfd, POLLIN, 0};
            for (;;) {
                const int r = stoppablepoll(&p, 1, -1);
                if (r > 0) break;
                if (r < 0 && errno == EINTR && StopSignal) {
                    kill(pid, StopSignal);
                    break;
                }
                if (r < 0 && errno != EINTR) break;
            }
            ::close(pfd);
        }
    }
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace kx
