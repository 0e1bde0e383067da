// The signals that end kavex, and the waits that wake for them.
#include "platform/stop.h"

#include <dirent.h>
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

namespace kx {

volatile std::sig_atomic_t StopSignal = 0;

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};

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

const char* stopsignalname(int sig) {
    switch (sig) {
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        case SIGINT: return "SIGINT";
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

bool StopWatch::stopped() {
    const std::sig_atomic_t now = StopSignal;
    if (now == seen_) return false;
    const bool first = seen_ == 0 && now < StopAgain;
    seen_ = now;
    if (first) {
        kill(pid_, now);
        return false;
    }
    killtree(pid_);
    return true;
}

int waitchild(pid_t pid) {
    int status = 0;
    StopWatch watch(pid);
    // A descriptor that becomes readable when the child ends: poll can wait on it.
    const int pfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pfd >= 0) {
        pollfd p{pfd, POLLIN, 0};
        for (;;) {
            const int r = stoppablepoll(&p, 1, -1, watch.seen());
            if (r > 0) break;
            if (r < 0 && errno == EINTR) {
                // Passed on, or killed: either way the child's end is awaited here.
                watch.stopped();
                continue;
            }
            if (r < 0) break;
        }
        ::close(pfd);
    }
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace kx
