// testrun for real: commands that leave processes behind in each way the
// suite has met (in the background, a new session holding the output, a PID
// namespace of its own, a tree that keeps growing), a command past its bound,
// the runner itself killed, and clean commands whose status passes through.
// This program is a child subreaper, so that whatever the runner does not end
// comes to it: that is what "left afterwards" is, and the fixture ends it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/scratch.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Ran {
    std::string out;     // standard output and error together
    bool ended = false;  // the output was read to its end within the limit
    int status = -1;     // the runner's wait status (-1: it did not end in time)
};

std::string readproc(pid_t pid, const char* what) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + what, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The live processes under this one, each with its command line.
std::vector<std::pair<pid_t, std::string>> under() {
    std::set<pid_t> tree{getpid()};
    std::vector<std::pair<pid_t, std::string>> found;
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& e : std::filesystem::directory_iterator("/proc")) {
            const std::string name = e.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t pid = std::stoi(name);
            if (tree.count(pid)) continue;
            const std::string stat = readproc(pid, "stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            char state = 0;
            int ppid = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
            if (!tree.count(ppid)) continue;
            tree.insert(pid);
            grew = true;
            if (state == 'Z' || state == 'X') continue;
            std::string cmd = readproc(pid, "cmdline");
            for (char& c : cmd)
                if (c == 0) c = ' ';
            found.emplace_back(pid, cmd);
        }
    }
    return found;
}

std::string listed(const std::vector<std::pair<pid_t, std::string>>& procs) {
    std::string s;
    for (const auto& [pid, cmd] : procs) s += std::to_string(pid) + " " + cmd + "\n";
    return s;
}

class Testrun : public kxtest::Scratch {
protected:
    void SetUp() override {
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        Scratch::SetUp();
    }
    void TearDown() override {
        endleft();
        Scratch::TearDown();
    }
    // Whatever the runner left came here: ended, so that no case leaves it to
    // the next.
    static void endleft() {
        for (int round = 0; round < 1000; round++) {
            const auto left = under();
            if (left.empty()) break;
            for (const auto& p : left) kill(p.first, SIGKILL);
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    // Runs the runner with args, its output read to its end and its end
    // waited for, both within limit seconds (a runner that leaves a holder of
    // its output would otherwise hang this test).
    static Ran run(const std::vector<std::string>& args, int limit = 120) {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        std::vector<char*> argv;
        std::string runner = KX_TESTRUN;
        argv.push_back(runner.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        Ran r;
        const auto end = Clock::now() + std::chrono::seconds(limit);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[4096];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                r.ended = true;
                break;
            }
            r.out.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        int st = 0;
        while (Clock::now() < end) {
            if (waitpid(pid, &st, WNOHANG) == pid) {
                r.status = st;
                return r;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return r;
    }
};

int exitcode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// What a command leaves running, in each way: the entry's output ends, the
// entry fails, each leftover is named, and none of it runs afterwards.
struct Leftover {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> named;  // lines the runner must print
};

TEST_F(Testrun, WhatACommandLeavesIsNamedEndedAndFailsTheEntry) {
    // Each command ends once what it leaves runs as itself (its exec done),
    // so that the names below hold however slow the machine is.
    const auto up = [](const std::string& cmd) {
        return "until pgrep -fx '" + cmd + "' >/dev/null; do sleep 0.01; done; ";
    };
    const std::vector<Leftover> cases = {
        {"a child in the background",
         {"--", "sh", "-c", "sleep 611 </dev/null >/dev/null 2>&1 & " + up("sleep 611") + "exit 0"},
         {"left running after the test: [0-9]+ sleep 611"}},
        {"a grandchild in a session of its own that holds the output",
         {"--", "sh", "-c", "setsid -f sh -c 'exec sleep 612'; " + up("sleep 612") + "exit 0"},
         {"left running after the test: [0-9]+ sleep 612"}},
        {"a process in a PID namespace of its own",
         {"--", "sh", "-c",
          "unshare -pf sh -c 'sleep 613 & exec sleep 614' >/dev/null 2>&1 & " + up("sleep 613") + up("sleep 614") +
              "exit 0"},
         {"left running after the test: [0-9]+ unshare -pf", "left running after the test: [0-9]+ sleep 613",
          "left running after the test: [0-9]+ sleep 614"}},
        {"the namespace's first process alone, its unshare gone",
         {"--", "sh", "-c",
          "unshare -pf sleep 615 >/dev/null 2>&1 & u=$!; " + up("sleep 615") + "kill -9 $u; exit 0"},
         {"left running after the test: [0-9]+ sleep 615"}},
        {"a tree that keeps starting more while it is gathered",
         {"--grace", "1", "--", "sh", "-c",
          "(while :; do sleep 616 & sleep 0.01; done) >/dev/null 2>&1 & " + up("sleep 616") + "exit 0"},
         {"left running after the test: [0-9]+ sleep 616"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Ran r = run(c.args);
        EXPECT_TRUE(r.ended) << "the runner's output did not end:\n" << r.out;
        EXPECT_EQ(exitcode(r.status), 1) << r.out;
        EXPECT_NE(r.out.find("testrun: the test's command ended with status 0, leaving processes running"),
                  std::string::npos)
            << r.out;
        for (const auto& line : c.named)
            EXPECT_TRUE(std::regex_search(r.out, std::regex(line))) << line << " not in:\n" << r.out;
        const auto left = under();
        EXPECT_TRUE(left.empty()) << "left running afterwards:\n" << listed(left);
        endleft();
    }
}

TEST_F(Testrun, PastItsBoundTheWholeTreeIsEnded) {
    // The bound leaves the command time enough to start both sleeps.
    const Ran r = run({"--bound", "10", "--", "sh", "-c", "setsid -f sleep 621; sleep 622"});
    EXPECT_TRUE(r.ended) << r.out;
    EXPECT_EQ(exitcode(r.status), 1) << r.out;
    EXPECT_NE(r.out.find("testrun: the test ran past its bound of 10 s: it and all it started are ended"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("running at the bound: [0-9]+ sh -c setsid")));
    EXPECT_TRUE(std::regex_search(r.out, std::regex("running at the bound: [0-9]+ sleep 621")));
    EXPECT_TRUE(std::regex_search(r.out, std::regex("running at the bound: [0-9]+ sleep 622")));
    const auto left = under();
    EXPECT_TRUE(left.empty()) << "left running afterwards:\n" << listed(left);
}

TEST_F(Testrun, KilledItTakesItsCommandWithIt) {
    std::fflush(nullptr);
    const pid_t runner = fork();
    if (runner == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(KX_TESTRUN, KX_TESTRUN, "--", "sh", "-c", "echo $$ >cmd.pid; exec sleep 631", (char*)nullptr);
        _exit(127);
    }
    ASSERT_TRUE(kxtest::await([] { return !kxtest::slurp("cmd.pid").empty(); }));
    const pid_t cmd = std::stoi(kxtest::slurp("cmd.pid"));
    kill(runner, SIGKILL);
    ASSERT_EQ(waitpid(runner, nullptr, 0), runner);
    // The command, orphaned, comes to this subreaper: it must have been killed.
    int st = 0;
    ASSERT_TRUE(kxtest::await([&] { return waitpid(cmd, &st, WNOHANG) == cmd; }))
        << "the command runs on after its runner was killed:\n" << listed(under());
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << st;
}

// A command that leaves nothing: its status and output as they are, nothing added.
TEST_F(Testrun, ACleanCommandsStatusPassesThrough) {
    struct Clean {
        const char* script;
        int code;  // exit code, or -signal
    };
    const std::vector<Clean> cases = {
        {"echo out; exit 0", 0},
        {"echo out; exit 3", 3},
        {"echo out; exit 77", 77},  // ctest's skip code of some entries
        {"echo out; (sleep 0.5) & exit 0", 0},  // a child that ends on its own within the grace
        {"echo out; kill -TERM $$", -SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const Ran r = run({"--", "sh", "-c", c.script});
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(r.out, "out\n");
        if (c.code >= 0) {
            EXPECT_EQ(exitcode(r.status), c.code);
        } else {
            EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == -c.code) << r.status;
        }
    }
    const Ran missing = run({"--", "./no-such-program"});
    EXPECT_EQ(exitcode(missing.status), 127);
    EXPECT_EQ(missing.out, "testrun: cannot run ./no-such-program: No such file or directory\n");
    const auto left = under();
    EXPECT_TRUE(left.empty()) << "left running afterwards:\n" << listed(left);
}

}  // namespace
