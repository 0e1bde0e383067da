// The stop signals (SIGTERM, SIGHUP, SIGINT): every wait wakes for them, a
// command waited for gets the signal passed on, one that ignores it is ended
// with its children by the next, also when the signal comes as the command
// starts, and the signals children start with. Each case runs in a child
// process of its own, which keeps the signal, within a bound of its own; the
// test takes over what a case leaves behind and ends it with the case.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <sstream>

#include "lib/scratch.h"
#include "platform/processes.h"
#include "platform/stop.h"

namespace {

namespace fs = std::filesystem;
using kx::Text;

// The bound of a case that may wait: generous for a loaded machine.
constexpr unsigned kBound = 300;

// What a case's child waits for now, in memory it shares with the test: what
// the test says when the case hits its bound.
char* Waiting = nullptr;
void waitingfor(const char* what) {
    if (Waiting) std::snprintf(Waiting, 256, "%s", what);
}

// Every process that the test started and that still runs is killed (held
// first, with all below it) and collected: the test is the subreaper of its
// cases, so what a case left behind, in whatever group, is below it.
void endleftovers() {
    for (bool more = true; more;) {
        more = false;
        DIR* d = opendir("/proc");
        if (!d) break;
        std::vector<pid_t> children;
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
            std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
            std::string stat;
            std::getline(in, stat);
            const auto close = stat.rfind(')');
            if (close == std::string::npos || close + 4 >= stat.size() || stat[close + 2] == 'Z') continue;
            if (std::atol(stat.c_str() + close + 4) == getpid()) children.push_back(std::atoi(e->d_name));
        }
        closedir(d);
        for (pid_t p : children) kx::killtree(p);
        more = !children.empty();
        while (waitpid(-1, nullptr, more ? 0 : WNOHANG) > 0) {
        }
    }
}

class Stop : public kxtest::TempDir {
protected:
    void SetUp() override {
        TempDir::SetUp();
        void* shared = mmap(nullptr, 256, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        Waiting = static_cast<char*>(shared);
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }
    void TearDown() override {
        endleftovers();
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        munmap(Waiting, 256);
        Waiting = nullptr;
        TempDir::TearDown();
    }
};

// The end of a case: its child's status (0 when every check held, 100 + the
// signal's number when a signal ended it, 100 + SIGALRM at its bound) and the
// step it was waiting for then.
struct Ending {
    int rc;
    std::string step;
};
std::ostream& operator<<(std::ostream& o, const Ending& e) {
    if (e.rc == 100 + SIGALRM) return o << "the case hit its bound while waiting for " << e.step;
    return o << "check " << e.rc << " failed, after waiting for " << e.step;
}
bool operator==(const Ending& e, int rc) { return e.rc == rc; }

// Runs body in a forked child that ends with the test and is bounded to
// bound seconds; what it leaves running is ended before this returns.
Ending inchild(const std::function<int()>& body, unsigned bound = kBound) {
    waitingfor("the case to start");
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(99);
        alarm(bound);
        // As kavex started in the foreground, also when the test was started
        // in the background by a shell without job control, which ignores them.
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        _exit(body());
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    endleftovers();
    return {WIFEXITED(st) ? WEXITSTATUS(st) : 100 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0), Waiting};
}

// A helper process of a case: it ends with the case's child and within a
// bound of its own. 0 in the helper, as fork.
pid_t helper() {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(99);
        alarm(kBound + 30);
    }
    return pid;
}

// A helper process that sends sig to target as soon as path exists.
pid_t signalwhen(const Text& path, pid_t target, int sig) {
    const pid_t pid = helper();
    if (pid == 0) {
        const struct timespec ms{0, 1000000};
        while (!fs::exists(path)) nanosleep(&ms, nullptr);
        kill(target, sig);
        _exit(0);
    }
    return pid;
}

TEST_F(Stop, ASleepWakesForEachStopSignalAndLaterWaitsStillWork) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        const Text flag = at("asleep" + std::to_string(sig));
        const Ending rc = inchild([&] {
            kx::catchstopsignals();
            const pid_t helper = signalwhen(flag, getpid(), sig);
            // The flag goes up before the sleep: the signal may come before it or during it.
            std::ofstream(flag).put('x');
            waitingfor("the sleep to wake for the signal");
            const double slept = kx::sleep(600);
            waitpid(helper, nullptr, 0);
            if (kx::stopsignal() != sig) return 1;
            if (!(slept < 600)) return 2;
            // A sleep after the signal returns at once; a command started now runs to its end.
            waitingfor("a sleep after the signal to return at once");
            if (!(kx::sleep(600) < 600)) return 3;
            waitingfor("commands after the signal to run to their end");
            if (kx::shell("exit 3") != 3 * 256) return 4;
            if (kx::pipe("cat", "abc") != "abc") return 5;
            return 0;
        });
        EXPECT_EQ(rc, 0) << strsignal(sig);
    }
}

TEST_F(Stop, ACommandWaitedForGetsTheSignalPassedOn) {
    struct Case {
        const char* name;
        std::function<int(const Text& cmd)> run;  // the command's wait status
    };
    const Case cases[] = {
        {"shell", [](const Text& cmd) { return kx::shell(cmd); }},
        {"shellerr",
         [](const Text& cmd) {
             Text err;
             return kx::shellerr(cmd, err);
         }},
        {"pipe",
         [this](const Text& cmd) {
             // The status of a pipe's command is not given: its output tells.
             const Text out = kx::pipe(cmd + "; echo after", Text(300000, 'x'));
             return out.empty() ? SIGHUP : 0;
         }},
    };
    for (const Case& c : cases) {
        const Text flag = at(std::string("started-") + c.name);
        const Ending rc = inchild([&] {
            kx::catchstopsignals();
            const pid_t helper = signalwhen(flag, getpid(), SIGHUP);
            waitingfor("the command to end at the signal passed on to it");
            const int st = c.run("touch '" + flag + "'; exec sleep 600");
            waitpid(helper, nullptr, 0);
            if (kx::stopsignal() != SIGHUP) return 1;
            if (std::string(c.name) == "pipe") return st == SIGHUP ? 0 : 2;
            return WIFSIGNALED(st) && WTERMSIG(st) == SIGHUP ? 0 : 3;
        });
        EXPECT_EQ(rc, 0) << c.name;
    }
}

// Sends each signal to target in turn, the next once its file exists.
pid_t signalsteps(const std::vector<std::pair<Text, int>>& steps, pid_t target) {
    const pid_t pid = helper();
    if (pid == 0) {
        const struct timespec ms{0, 1000000};
        for (const auto& [path, sig] : steps) {
            while (!fs::exists(path)) nanosleep(&ms, nullptr);
            kill(target, sig);
        }
        _exit(0);
    }
    return pid;
}

// Whether sig is pending for the process (not yet taken by it).
bool pendingin(pid_t pid, int sig) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
            if ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1) return true;
    return false;
}

// Whether a process is gone, or ended and waiting to be collected by whoever took it over.
bool gone(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// The three waits for a command: shell, shellerr and pipe (given pipein).
struct Wait {
    const char* name;
    std::function<void(const Text& cmd)> run;
};
std::vector<Wait> waits(const Text& pipein) {
    return {
        {"shell", [](const Text& cmd) { kx::shell(cmd); }},
        {"shellerr",
         [](const Text& cmd) {
             Text err;
             kx::shellerr(cmd, err);
         }},
        {"pipe", [pipein](const Text& cmd) { kx::pipe(cmd, pipein); }},
    };
}

// A command that takes the first stop signal for itself and goes on (it notes
// it in the file "took"), with a child of its own in the background: kavex is
// held by it until a second stop signal, which must end it and its child at
// once, whichever wait runs it. The first signal's number is what stays.
TEST_F(Stop, ASecondSignalEndsACommandThatTakesTheFirstAndItsChildren) {
    const std::vector<Wait> cases = waits(Text(300000, 'x'));
    struct Signals {
        int first, second;
    };
    for (const Wait& c : cases)
        for (const Signals sg : {Signals{SIGTERM, SIGTERM}, Signals{SIGINT, SIGINT}, Signals{SIGHUP, SIGTERM}}) {
            const std::string tag = std::string(c.name) + "-" + std::to_string(sg.first) + "-" + std::to_string(sg.second);
            const Text started = at("started-" + tag), took = at("took-" + tag), child = at("child-" + tag);
            const Text cmd = "trap 'echo x >>\"" + took + "\"' " + std::string(sigabbrev_np(sg.first)) +
                             "; sleep 600 & echo $$ $! >\"" + child + "\"; touch \"" + started +
                             "\"; while :; do sleep 0.02; done";
            const Ending rc = inchild([&] {
                kx::catchstopsignals();
                const pid_t helper = signalsteps({{started, sg.first}, {took, sg.second}}, getpid());
                waitingfor("the wait to end at the second signal");
                c.run(cmd);
                waitpid(helper, nullptr, 0);
                if (kx::stopsignal() != sg.first) return 1;
                std::ifstream in(child);
                pid_t shell = 0, grandchild = 0;
                in >> shell >> grandchild;
                if (grandchild <= 0) return 2;
                waitingfor("the command's background child to be gone");
                const bool ended = kxtest::await([&] { return gone(grandchild); }, kBound - 60);
                if (!ended) kill(grandchild, SIGKILL);
                if (!ended) return 3;
                // A command started after them is waited for to its end.
                waitingfor("a command after the signals to run to its end");
                if (kx::shell("exit 3") != 3 * 256) return 4;
                return 0;
            });
            EXPECT_EQ(rc, 0) << tag;
        }
}

// A wait that begins after the first stop signal (quit's own commands, the
// rest of a step) is ended by the next one.
TEST_F(Stop, AWaitBegunAfterTheFirstSignalEndsAtTheSecond) {
    const Text started = at("started");
    const Ending rc = inchild([&] {
        kx::catchstopsignals();
        kill(getpid(), SIGTERM);
        if (kx::stopsignal() != SIGTERM) return 1;
        const pid_t helper = signalsteps({{started, SIGINT}}, getpid());
        waitingfor("the wait begun after the first signal to end at the second");
        const int st = kx::shell("trap '' TERM INT HUP; touch '" + started + "'; exec sleep 600");
        waitpid(helper, nullptr, 0);
        if (!(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL)) return 2;
        if (kx::stopsignal() != SIGTERM || kx::stopsagain() != 1) return 3;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}


// A signal that comes between the spawn and the wait, sent here at that very
// moment: the wait takes what StopSignal stood at before the spawn, so the
// first signal reaches the command, and a second one (after a first that came
// before the spawn) ends it.
TEST_F(Stop, ASignalBetweenTheSpawnAndTheWaitIsDealtWithByTheWait) {
    struct Case {
        const char* name;
        int before, between;  // sent before the spawn (0: none) and after it
        const char* cmd;
        int endedby;  // the signal the command ends by
    } cases[] = {
        {"first", 0, SIGHUP, "exec sleep 600", SIGHUP},
        {"second", SIGTERM, SIGINT, "trap '' TERM INT HUP; exec sleep 600", SIGKILL},
    };
    for (const Case& c : cases) {
        const Ending rc = inchild([&] {
            kx::catchstopsignals();
            if (c.before) kill(getpid(), c.before);
            std::sig_atomic_t seen = -1;
            const pid_t pid = kx::spawnshell(c.cmd, {}, kx::Spawn::Group, nullptr, &seen);
            if (pid < 0) return 1;
            if (seen != kx::StopSignal) return 2;
            kill(getpid(), c.between);
            waitingfor(c.before ? "the wait to end at the second signal" : "the command to end at the signal passed on");
            const int st = kx::waitchild(pid, seen, true);
            if (!(WIFSIGNALED(st) && WTERMSIG(st) == c.endedby)) return 3;
            if (kx::stopsignal() != (c.before ? c.before : c.between)) return 4;
            return kx::stopsagain() == (c.before ? 1 : 0) ? 0 : 5;
        });
        EXPECT_EQ(rc, 0) << c.name;
    }
}

// A helper that sends sig to target the moment target has a child other than
// the helper, its spawn of a command: it looks at target's children again and
// again, without a pause, from before this returns. The signal comes while
// the child is being started, before target can have begun to watch it.
pid_t signalatspawn(pid_t target, int sig) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return -1;
    const pid_t pid = helper();
    if (pid == 0) {
        const std::string list = "/proc/" + std::to_string(target) + "/task/" + std::to_string(target) + "/children";
        const pid_t me = getpid();
        close(ready[0]);
        close(ready[1]);
        for (;;) {
            const int fd = open(list.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) _exit(1);
            char buf[256];
            const ssize_t n = read(fd, buf, sizeof buf - 1);
            close(fd);
            buf[n > 0 ? n : 0] = '\0';
            std::istringstream in(buf);
            for (pid_t p; in >> p;)
                if (p != me) {
                    kill(target, sig);
                    _exit(0);
                }
        }
    }
    close(ready[1]);
    char c;
    while (read(ready[0], &c, 1) < 0 && errno == EINTR) {
    }
    close(ready[0]);
    return pid;
}

// A signal that comes as a command starts, many times over and whichever
// wait runs it: sent by a helper the moment the command's process exists, or
// by the command itself as its first act. The first signal reaches the
// command, a second one (after a first that came before the command) ends
// it, and the first one's number stays.
TEST_F(Stop, ASignalThatComesAsTheCommandStartsIsDealtWith) {
    struct Run {
        const char* name;
        std::function<int(const Text& cmd)> run;  // the command's wait status; -1 when not given
    } runs[] = {
        {"shell", [](const Text& cmd) { return kx::shell(cmd); }},
        {"shellerr",
         [](const Text& cmd) {
             Text err;
             return kx::shellerr(cmd, err);
         }},
        {"pipe",
         [](const Text& cmd) {
             kx::pipe(cmd, Text(300000, 'x'));
             return -1;
         }},
    };
    for (const Run& w : runs)
        for (const bool byhelper : {true, false})
            for (const bool second : {false, true}) {
                const std::string tag = std::string(w.name) + (byhelper ? ", sent at the spawn" : ", sent by the command") +
                                        (second ? ", second signal" : ", first signal");
                const int sig = second ? SIGINT : SIGHUP;
                const std::string sends = byhelper ? "" : "kill -" + std::string(sigabbrev_np(sig)) + " $PPID; ";
                const Text cmd = (second ? "trap '' TERM INT HUP; " : "") + sends + "exec sleep 600";
                for (int round = 0; round < 20; ++round) {
                    const Ending rc = inchild([&] {
                        kx::catchstopsignals();
                        if (second) kill(getpid(), SIGTERM);
                        if (byhelper && signalatspawn(getpid(), sig) < 0) return 4;
                        waitingfor(second ? "the wait to end at the second signal"
                                          : "the command to end at the signal passed on");
                        const int st = w.run(cmd);
                        if (st != -1 && !(WIFSIGNALED(st) && WTERMSIG(st) == (second ? SIGKILL : sig))) return 1;
                        if (kx::stopsignal() != (second ? SIGTERM : sig)) return 2;
                        return kx::stopsagain() == (second ? 1 : 0) ? 0 : 3;
                    });
                    EXPECT_EQ(rc, 0) << tag << ", round " << round;
                    if (!(rc == 0)) break;
                }
            }
}

// A command whose shell starts a program that ignores SIGTERM (and a child of
// that which ignores it too): the first signal reaches all of the command, not
// its shell alone, and what outlives the shell is killed as soon as the shell
// has gone, since kavex is ending. Whichever wait runs it, the wait ends.
TEST_F(Stop, WhatOfACommandOutlivesItsShellAfterTheFirstSignalIsKilled) {
    const std::vector<Wait> cases = waits(Text());
    for (const Wait& c : cases) {
        const Text started = at(std::string("started-") + c.name), pids = at(std::string("pids-") + c.name);
        const Text inner = at(std::string("inner-") + c.name + ".sh");
        std::ofstream(inner) << "trap '' TERM\nsleep 600 &\necho $$ $! >'" << pids << "'\ntouch '" << started
                             << "'\nwait\n";
        const Ending rc = inchild([&] {
            kx::catchstopsignals();
            const pid_t helper = signalwhen(started, getpid(), SIGTERM);
            // The shell that runs the command goes on the signal; the inner one does not.
            waitingfor("the wait to end when the command's shell has gone");
            c.run("sh '" + inner + "'; echo not reached");
            waitpid(helper, nullptr, 0);
            if (kx::stopsignal() != SIGTERM) return 1;
            std::ifstream in(pids);
            pid_t sh = 0, sleeper = 0;
            in >> sh >> sleeper;
            if (sleeper <= 0) return 2;
            waitingfor("what outlived the command's shell to be gone");
            if (!kxtest::await([&] { return gone(sh) && gone(sleeper); }, kBound - 60)) return 3;
            return 0;
        });
        EXPECT_EQ(rc, 0) << c.name;
    }
}

// Kavex's own ending (quit's kill) after the first signal: a later one does
// not cut it short, it runs to its end.
TEST_F(Stop, ALaterSignalDoesNotCutKavexsOwnEndingShort) {
    const Text started = at("started"), go = at("go"), done = at("done");
    const Ending rc = inchild([&] {
        kx::catchstopsignals();
        kill(getpid(), SIGTERM);
        const pid_t self = getpid();
        // The later signal, and the command's go once kavex has taken it.
        const pid_t helper = ::helper();
        if (helper == 0) {
            const struct timespec ms{0, 1000000};
            while (!fs::exists(started)) nanosleep(&ms, nullptr);
            kill(self, SIGINT);
            while (pendingin(self, SIGINT)) nanosleep(&ms, nullptr);
            std::ofstream(go).put('x');
            _exit(0);
        }
        waitingfor("kavex's own command to run to its end");
        const int st = kx::ownshell("touch '" + started + "'; until [ -e '" + go + "' ]; do sleep 0.01; done; touch '" +
                                        done + "'",
                                    30);
        waitpid(helper, nullptr, 0);
        if (kx::stopsignal() != SIGTERM || kx::stopsagain() != 1) return 1;
        if (st != 0) return 2;
        return fs::exists(done) ? 0 : 3;
    });
    EXPECT_EQ(rc, 0);
}

// Plays the user at the terminal of master: for each step, once the terminal
// has shown its text (from the start when it is empty), types its keys.
pid_t typist(int master, const std::vector<std::pair<std::string, std::string>>& steps) {
    const pid_t pid = helper();
    if (pid == 0) {
        std::string shown;
        for (const auto& [text, keys] : steps) {
            while (shown.find(text) == std::string::npos) {
                char buf[256];
                const ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0) _exit(1);
                shown.append(buf, static_cast<std::size_t>(n));
            }
            shown.clear();
            if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) _exit(2);
        }
        _exit(0);
    }
    return pid;
}

// A command waited for has the terminal while kavex has it: a line typed
// there is the command's, a Ctrl-Z stops it and it goes on (kavex, here in an
// orphaned group, cannot stop with it), and the terminal is kavex's again
// after it, also when a second signal has killed the command. When another
// group has the terminal the command's read fails rather than stop it, the
// wait ends, and the terminal is left where it was. Each of the three waits.
TEST_F(Stop, ACommandWaitedForHasTheTerminalWhenKavexHasIt) {
    enum How { Foreground, Background, CtrlZ, Killed };
    struct Case {
        How how;
        const char* name;
    } cases[] = {{Foreground, "foreground"}, {Background, "background"}, {CtrlZ, "ctrl-z"}, {Killed, "killed"}};
    for (const Wait& w : waits(Text()))
        for (const Case& c : cases) {
            const std::string tag = std::string(w.name) + "-" + c.name;
            const Text said = at("said-" + tag), started = at("started-" + tag), took = at("took-" + tag);
            const Ending rc = inchild([&] {
                // A session of our own with a pseudo-terminal as its controlling terminal.
                if (setsid() < 0) return 1;
                const int master = posix_openpt(O_RDWR | O_NOCTTY);
                if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 2;
                const int slave = open(ptsname(master), O_RDWR);
                if (slave < 0 || tcgetpgrp(slave) != getpgrp()) return 3;
                dup2(slave, 0);
                kx::catchstopsignals();
                pid_t other = 0;
                if (c.how == Background) {
                    // Another job has the terminal: a group of its own that waits.
                    other = helper();
                    if (other == 0) {
                        setpgid(0, 0);
                        pause();
                        _exit(0);
                    }
                    setpgid(other, other);
                    if (tcsetpgrp(slave, other) != 0) return 4;
                }
                const Text reads = "read line </dev/tty; echo $? \"$line\" >'" + said + "'";
                Text cmd = reads;
                pid_t helper = 0;
                if (c.how == Foreground || c.how == Background) helper = typist(master, {{"", "typed\n"}});
                if (c.how == CtrlZ) {
                    cmd = "printf 'a line: ' >/dev/tty; " + reads;
                    helper = typist(master, {{"a line: ", "\x1a"}, {"^Z", "typed\n"}});
                }
                if (c.how == Killed) {
                    cmd = "trap 'touch \"" + took + "\"' TERM; touch '" + started + "'; while :; do sleep 0.02; done";
                    helper = signalsteps({{started, SIGTERM}, {took, SIGTERM}}, getpid());
                }
                waitingfor(c.how == Killed ? "the wait to end at the second signal" : "the command's read to end");
                w.run(cmd);
                waitpid(helper, nullptr, 0);
                const pid_t now = tcgetpgrp(slave);
                if (other > 0) {
                    kill(other, SIGKILL);
                    waitpid(other, nullptr, 0);
                }
                if (now != (c.how == Background ? other : getpgrp())) return 5;
                if (c.how == Killed) return kx::stopsignal() == SIGTERM ? 0 : 6;
                std::ifstream in(said);
                int status = -1;
                std::string line;
                in >> status >> line;
                if (c.how == Background) return status != 0 && line.empty() ? 0 : 7;
                return status == 0 && line == "typed" ? 0 : 8;
            });
            EXPECT_EQ(rc, 0) << tag;
        }
}

// The signal masks of the shell a command runs in, from /proc.
struct Masks {
    unsigned long long ignored = 0, blocked = 0;
};
Masks masksof(const Text& status) {
    Masks m;
    std::istringstream in(status);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("SigIgn:", 0) == 0) m.ignored = std::stoull(line.substr(7), nullptr, 16);
        if (line.rfind("SigBlk:", 0) == 0) m.blocked = std::stoull(line.substr(7), nullptr, 16);
    }
    return m;
}
bool has(unsigned long long set, int sig) { return (set >> (sig - 1)) & 1; }

TEST_F(Stop, ChildrenStartWithTheSignalsSystemGivesThem) {
    const Text file = at("status");
    const Ending rc = inchild([&] {
        kx::catchstopsignals();
        // Held back here for a moment (as the waits do): never in the child.
        sigset_t block;
        sigemptyset(&block);
        for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGPIPE}) sigaddset(&block, sig);
        sigprocmask(SIG_BLOCK, &block, nullptr);
        signal(SIGQUIT, SIG_IGN);  // ignored here: stays ignored, as a background job's
        signal(SIGPIPE, SIG_IGN);  // ignored by kavex: at its default in what kavex starts
        // The shell becomes cat, which reads its own masks: the shell itself
        // blocks every signal for a moment while it starts a command.
        if (kx::shell("exec cat /proc/self/status >'" + file + "'") != 0) return 1;
        std::ifstream in(file);
        std::stringstream all;
        all << in.rdbuf();
        const Masks m = masksof(all.str());
        for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGPIPE})
            if (has(m.blocked, sig)) return 10 + sig;
        if (has(m.ignored, SIGINT) || has(m.ignored, SIGTERM) || has(m.ignored, SIGPIPE)) return 2;
        if (!has(m.ignored, SIGQUIT)) return 3;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

}  // namespace
