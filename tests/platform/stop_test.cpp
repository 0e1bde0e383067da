// The stop signals (SIGTERM, SIGHUP, SIGINT): every wait wakes for them, a
// command waited for gets the signal passed on, one that ignores it is ended
// with its children by the next, and the signals children start with. Each
// case runs in a child process of its own, which keeps the signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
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

class Stop : public kxtest::TempDir {};

using kxtest::inchild;

// A helper process that sends sig to target as soon as path exists.
pid_t signalwhen(const Text& path, pid_t target, int sig) {
    const pid_t pid = fork();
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
        const int rc = inchild([&] {
            kx::catchstopsignals();
            const pid_t helper = signalwhen(flag, getpid(), sig);
            // The flag goes up before the sleep: the signal may come before it or during it.
            std::ofstream(flag).put('x');
            const double slept = kx::sleep(600);
            waitpid(helper, nullptr, 0);
            if (kx::stopsignal() != sig) return 1;
            if (!(slept < 600)) return 2;
            // A sleep after the signal returns at once; a command started now runs to its end.
            if (!(kx::sleep(600) < 600)) return 3;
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
        const int rc = inchild([&] {
            kx::catchstopsignals();
            const pid_t helper = signalwhen(flag, getpid(), SIGHUP);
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
    const pid_t pid = fork();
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
            const int rc = inchild([&] {
                alarm(60);  // a wait that does not end fails the case, it does not hang the test
                kx::catchstopsignals();
                const pid_t helper = signalsteps({{started, sg.first}, {took, sg.second}}, getpid());
                c.run(cmd);
                waitpid(helper, nullptr, 0);
                if (kx::stopsignal() != sg.first) return 1;
                std::ifstream in(child);
                pid_t shell = 0, grandchild = 0;
                in >> shell >> grandchild;
                if (grandchild <= 0) return 2;
                const bool ended = kxtest::await([&] { return gone(grandchild); }, 30);
                if (!ended) kill(grandchild, SIGKILL);
                if (!ended) return 3;
                // A command started after them is waited for to its end.
                if (kx::shell("exit 3") != 3 * 256) return 4;
                return 0;
            });
            EXPECT_EQ(rc, 0) << tag;
            if (rc != 0) {
                // What a failed case left running.
                std::ifstream in(child);
                for (pid_t p; in >> p;) kill(p, SIGKILL);
            }
        }
}

// A wait that begins after the first stop signal (quit's own commands, the
// rest of a step) is ended by the next one.
TEST_F(Stop, AWaitBegunAfterTheFirstSignalEndsAtTheSecond) {
    const Text started = at("started");
    const int rc = inchild([&] {
        alarm(60);
        kx::catchstopsignals();
        kill(getpid(), SIGTERM);
        if (kx::stopsignal() != SIGTERM) return 1;
        const pid_t helper = signalsteps({{started, SIGINT}}, getpid());
        const int st = kx::shell("trap '' TERM INT HUP; touch '" + started + "'; exec sleep 600");
        waitpid(helper, nullptr, 0);
        if (!(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL)) return 2;
        if (kx::stopsignal() != SIGTERM || kx::stopsagain() != 1) return 3;
        return 0;
    });
    EXPECT_EQ(rc, 0);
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
        const int rc = inchild([&] {
            alarm(60);  // a wait that does not end fails the case, it does not hang the test
            kx::catchstopsignals();
            const pid_t helper = signalwhen(started, getpid(), SIGTERM);
            // The shell that runs the command goes on the signal; the inner one does not.
            c.run("sh '" + inner + "'; echo not reached");
            waitpid(helper, nullptr, 0);
            if (kx::stopsignal() != SIGTERM) return 1;
            std::ifstream in(pids);
            pid_t sh = 0, sleeper = 0;
            in >> sh >> sleeper;
            if (sleeper <= 0) return 2;
            if (!kxtest::await([&] { return gone(sh) && gone(sleeper); }, 30)) return 3;
            return 0;
        });
        EXPECT_EQ(rc, 0) << c.name;
        if (rc != 0) {
            std::ifstream in(pids);
            for (pid_t p; in >> p;) kill(p, SIGKILL);
        }
    }
}

// Kavex's own ending (quit's kill) after the first signal: a later one does
// not cut it short, it runs to its end.
TEST_F(Stop, ALaterSignalDoesNotCutKavexsOwnEndingShort) {
    const Text started = at("started"), go = at("go"), done = at("done");
    const int rc = inchild([&] {
        alarm(60);
        kx::catchstopsignals();
        kill(getpid(), SIGTERM);
        const pid_t self = getpid();
        // The later signal, and the command's go once kavex has taken it.
        const pid_t helper = fork();
        if (helper == 0) {
            const struct timespec ms{0, 1000000};
            while (!fs::exists(started)) nanosleep(&ms, nullptr);
            kill(self, SIGINT);
            while (pendingin(self, SIGINT)) nanosleep(&ms, nullptr);
            std::ofstream(go).put('x');
            _exit(0);
        }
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
    const pid_t pid = fork();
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
            const int rc = inchild([&] {
                alarm(30);  // a wait that does not end fails the case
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
                    other = fork();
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
    const int rc = inchild([&] {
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
