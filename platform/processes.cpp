// Child programs: the spawn of /bin/sh, shell commands waited for, pipes
// through a command, sleep and clock.
#include "platform/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

#include "platform/files.h"
#include "platform/stop.h"
#include "util/shelltext.h"

namespace kx {

namespace {

// Everything buffered for standard output goes out before a child could copy
// it or a command could write between our lines.
void flushout() {
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

void closeordie(int fd, const char* what) {
    if (::close(fd) == 0) return;
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// SIGQUIT is ignored while we wait for a command, as system() does: a quit
// key typed at the terminal must not end us in the middle of it, it ends the
// command. (SIGINT is not: it ends kavex, see platform/stop.h.) Outside these
// waits SIGQUIT is a stop signal. Taken once the command has started, so
// that the command gets our own disposition.
class QuitIgnored {
public:
    QuitIgnored() {
        struct sigaction ign{};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGQUIT, &ign, &old_);
    }
    ~QuitIgnored() { sigaction(SIGQUIT, &old_, nullptr); }
    QuitIgnored(const QuitIgnored&) = delete;
    QuitIgnored& operator=(const QuitIgnored&) = delete;

private:
    struct sigaction old_{};
};

// A running child whose output we read: poll that deals with the stop
// signals as StopWatch says, and gives up the reading (-1, EINTR) once a
// later one has killed the child: what it left running elsewhere may still
// hold the pipe. It also watches for the child's end, so that what is left
// of its group after a signal was passed on to it (and may hold the pipe) is
// killed at once; with toend, poll returns (0) at that end too.
struct Watched {
    StopWatch watch;
    bool gone = false;  // the child has ended (it is collected later)
    bool toend;
    Watched(pid_t pid, std::sig_atomic_t seen, Foreground* term, bool toend = false)
        : watch(pid, seen, true, term), toend(toend) {}
    int poll(pollfd* fds, nfds_t n) {
        for (;;) {
            pollfd all[4];
            std::copy(fds, fds + n, all);
            nfds_t m = n;
            if (!gone && watch.endfd() >= 0) all[m++] = {watch.endfd(), POLLIN, 0};
            const nfds_t stops = m;
            if (!gone && watch.stopfd() >= 0) all[m++] = {watch.stopfd(), POLLIN, 0};
            const int r = stoppablepoll(all, m, -1, watch.seen());
            if (r < 0) {
                if (errno != EINTR) return r;
                if (watch.stopped()) {
                    errno = EINTR;
                    return -1;
                }
                continue;
            }
            if (stops > n && all[n].revents) {
                gone = true;
                watch.ended();
                if (toend) return 0;
            }
            if (m > stops && all[stops].revents) watch.stopcheck();
            int ready = 0;
            for (nfds_t i = 0; i < n; ++i) {
                fds[i].revents = all[i].revents;
                if (fds[i].revents) ++ready;
            }
            if (ready > 0) return ready;
        }
    }
};

// SIGTTIN and SIGTTOU ignored while it lives, from the creation on: an
// ignored disposition is what a spawned child keeps through exec.
class TerminalStopsIgnored {
public:
    TerminalStopsIgnored() {
        struct sigaction ign{};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGTTIN, &ign, &oldin_);
        sigaction(SIGTTOU, &ign, &oldout_);
    }
    ~TerminalStopsIgnored() {
        sigaction(SIGTTIN, &oldin_, nullptr);
        sigaction(SIGTTOU, &oldout_, nullptr);
    }
    TerminalStopsIgnored(const TerminalStopsIgnored&) = delete;
    TerminalStopsIgnored& operator=(const TerminalStopsIgnored&) = delete;

private:
    struct sigaction oldin_{}, oldout_{};
};

}  // namespace

pid_t spawnshell(const Text& cmd, const std::vector<Dup>& dups, Spawn where, Foreground* term,
                 std::sig_atomic_t* before) {
    // Read before the child can exist: a signal after this is one that came while it runs.
    if (before) *before = StopSignal;
    flushout();
    posix_spawnattr_t attr;
    if (int err = posix_spawnattr_init(&attr)) {
        errno = err;
        return -1;
    }
    // As system() gives its command: SIGINT and SIGQUIT at their defaults
    // unless we ignore them (a background job's stay ignored in its
    // commands), and no signal held back that we hold back for a moment
    // ourselves. SIGPIPE, which kavex ignores, at its default.
    sigset_t def, mask;
    sigemptyset(&def);
    for (int sig : {SIGINT, SIGQUIT}) {
        struct sigaction now{};
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&def, sig);
    }
    sigaddset(&def, SIGPIPE);
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGCHLD, SIGTTOU}) sigdelset(&mask, sig);
    posix_spawnattr_setsigmask(&attr, &mask);
    // A group of its own, made before the exec: it exists once we have the
    // child's number, so a signal passed on at once reaches all of it.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    char sh[] = "sh", dashc[] = "-c";
    char* const argv[] = {sh, dashc, const_cast<char*>(cmd.c_str()), nullptr};
    pid_t pid = -1;
    int err;
    {
        // Outside the terminal's foreground group a read from the terminal
        // would stop the command, and kavex would wait for ever: it fails instead.
        TerminalStopsIgnored quietterminal;
        // Tried again every 10 ms while the system has no process to spare
        // (unless we are asked to end meanwhile; kavex's own ending goes on
        // trying, for a second at most).
        const double until = monotonic() + 1;
        const auto again = [&] { return where == Spawn::Ending ? monotonic() < until : !StopSignal; };
        const auto start = [&](bool withterminal) {
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            // The group takes the terminal in the child, before its shell can
            // read: as a foreground job, with the terminal's stops at their defaults.
            sigset_t dflt = def;
            if (withterminal) {
                posix_spawn_file_actions_addtcsetpgrp_np(&fa, term->terminal());
                sigaddset(&dflt, SIGTTIN);
                sigaddset(&dflt, SIGTTOU);
                term->lent();
            }
            posix_spawnattr_setsigdefault(&attr, &dflt);
            for (const Dup& d : dups) posix_spawn_file_actions_adddup2(&fa, d.from, d.to);
            int e;
            while ((e = posix_spawn(&pid, "/bin/sh", &fa, &attr, argv, environ)) == EAGAIN && again()) pause10ms();
            posix_spawn_file_actions_destroy(&fa);
            return e;
        };
        const bool lend = where == Spawn::Group && term && term->terminal() >= 0;
        err = start(lend);
        if (err && err != EAGAIN && lend) {
            // Refused by the terminal (hung up, or no longer ours), or the
            // shell failed after it took the terminal: kavex's group has it again.
            term->takeback();
            err = start(false);
        }
    }
    posix_spawnattr_destroy(&attr);
    if (err) {
        errno = err;
        return -1;
    }
    return pid;
}

int shell(const Text& cmd) {
    const bool group = !background(cmd);
    Foreground term(group);
    std::sig_atomic_t seen = 0;
    const pid_t pid = spawnshell(cmd, {}, group ? Spawn::Group : Spawn::Apart, &term, &seen);
    const int serr = errno;
    QuitIgnored quiet;
    if (pid < 0) {
        std::fprintf(stderr, "\nshell: cannot start /bin/sh: %s\n", std::strerror(serr));
        return -1;
    }
    return waitchild(pid, seen, group, &term);
}

int ownshell(const Text& cmd, double bound) {
    const pid_t pid = spawnshell(cmd, {}, Spawn::Ending);
    const int serr = errno;
    QuitIgnored quiet;
    if (pid < 0) {
        std::fprintf(stderr, "\nshell: cannot start /bin/sh: %s\n", std::strerror(serr));
        return -1;
    }
    return waitown(pid, true, bound);
}

int shellerr(const Text& cmd, Text& err) {
    err.clear();
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return shell(cmd);
    Foreground term;
    std::sig_atomic_t seen = 0;
    const pid_t pid = spawnshell(cmd, {{p[1], 2}}, Spawn::Group, &term, &seen);
    const int serr = errno;
    QuitIgnored quiet;
    ::close(p[1]);
    if (pid < 0) {
        ::close(p[0]);
        err = Text("cannot start /bin/sh: ") + std::strerror(serr);
        std::fprintf(stderr, "%s\n", err.c_str());
        return -1;
    }
    Watched child(pid, seen, &term);
    Text all;
    char buf[4096];
    for (;;) {
        pollfd pf{p[0], POLLIN, 0};
        if (child.poll(&pf, 1) < 0) break;
        const ssize_t n = ::read(p[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        all.append(buf, static_cast<std::size_t>(n));
        writeall(2, Text(buf, static_cast<std::size_t>(n)));
    }
    ::close(p[0]);
    const int status = child.watch.wait();
    while (!all.empty() && all.back() == '\n') all.pop_back();
    err = std::move(all);
    return status;
}

Text pipe(const Text& cmd, const Text& in) {
    int inp[2], outp[2];
    if (pipe2(inp, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "pipe: pipeout create failed\n");
        std::exit(1);
    }
    if (pipe2(outp, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "pipe: pipeback create failed\n");
        std::exit(1);
    }
    // The command's standard input and output; every pipe end itself closes on exec.
    Foreground term;
    std::sig_atomic_t seen = 0;
    const pid_t pid = spawnshell(cmd, {{inp[0], 0}, {outp[1], 1}}, Spawn::Group, &term, &seen);
    const int serr = errno;
    QuitIgnored quiet;
    closeordie(inp[0], "[pipe]: pipe read close failed");
    closeordie(outp[1], "[pipe]: pipeback write close failed");
    if (pid < 0) {
        std::fprintf(stderr, "[pipe]: cannot start /bin/sh: %s\n", std::strerror(serr));
        closeordie(inp[1], "[pipe]: pipe write close failed");
        closeordie(outp[0], "[pipe]: pipeback read close failed");
        return Text();
    }
    // The input is written as the output is read, a piece whenever the pipe
    // takes one, so that neither side waits on a full pipe whatever the sizes.
    // A command that stops reading makes the write fail with EPIPE: SIGPIPE
    // is held back meanwhile, and one it raised is taken away unseen.
    sigset_t pipeset, oldmask;
    sigemptyset(&pipeset);
    sigaddset(&pipeset, SIGPIPE);
    sigprocmask(SIG_BLOCK, &pipeset, &oldmask);
    sigset_t pending;
    sigpending(&pending);
    const bool pipewaiting = sigismember(&pending, SIGPIPE) == 1;
    int towrite = inp[1];
    if (in.empty()) {
        closeordie(towrite, "[pipe]: pipe write close failed");
        towrite = -1;
    } else {
        fcntl(towrite, F_SETFL, fcntl(towrite, F_GETFL) | O_NONBLOCK);
    }
    Watched child(pid, seen, &term, true);
    Text out;
    std::size_t done = 0;
    char buf[65536];
    for (bool reading = true; reading;) {
        pollfd pf[2] = {{outp[0], POLLIN, 0}, {towrite, POLLOUT, 0}};
        if (child.poll(pf, towrite >= 0 ? 2 : 1) < 0) break;
        if (child.gone) {
            // Once the shell has ended, what the pipe holds is all it wrote;
            // more could only come from what it left running (sleep 200 &),
            // which may hold the pipe open for ever: not waited for.
            int held = 0;
            if (ioctl(outp[0], FIONREAD, &held) != 0) held = 0;
            while (held > 0) {
                const ssize_t n = ::read(outp[0], buf, std::min<std::size_t>(sizeof buf, std::size_t(held)));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                out.append(buf, static_cast<std::size_t>(n));
                held -= static_cast<int>(n);
            }
            break;
        }
        if (towrite >= 0 && pf[1].revents) {
            const ssize_t n = ::write(towrite, in.data() + done, std::min<std::size_t>(65536, in.size() - done));
            if (n > 0) done += static_cast<std::size_t>(n);
            if ((n < 0 && errno != EINTR && errno != EAGAIN) || done == in.size()) {
                closeordie(towrite, "[pipe]: pipe write close failed");
                towrite = -1;
            }
        }
        if (pf[0].revents) {
            const ssize_t n = ::read(outp[0], buf, sizeof buf);
            if (n > 0) out.append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR) reading = false;
        }
    }
    if (towrite >= 0) closeordie(towrite, "[pipe]: pipe write close failed");
    if (!pipewaiting) {
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            const struct timespec now{0, 0};
            sigtimedwait(&pipeset, nullptr, &now);
        }
    }
    sigprocmask(SIG_SETMASK, &oldmask, nullptr);
    closeordie(outp[0], "[pipe]: pipeback read close failed");
    child.watch.wait();
    return out;
}

double sleep(double seconds) {
    if (!(seconds > 0)) seconds = 0;
    const double t0 = clock();
    // A stop signal ends every sleep: the pacing of the viewers must not hold the end.
    if (stoppablepoll(nullptr, 0, seconds) < 0 && errno == EINTR && !StopSignal) {
        const double left = seconds - (clock() - t0);
        std::fprintf(stderr, "\n[bxdl] sleep cut short \n");
        std::fprintf(stderr, "[bxdl] time remaining: %f sec. \n", left > 0 ? left : 0);
    }
    return clock() - t0;
}

double clock() {
    struct timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0;
}

}  // namespace kx
