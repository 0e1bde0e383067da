// Shell commands, pipes, sleep and clock, run for real in a scratch directory.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "platform/processes.h"
#include "sysfixture.h"
#include "util/shelltext.h"

using namespace kx;
using kxtest::inchild;
namespace fs = std::filesystem;

TEST_F(Sys, ShellStatusAndBackground) {
    EXPECT_EQ(shell("exit 3"), 3 * 256);
    EXPECT_EQ(shell("true"), 0);
    // A command ending in "&" must not be waited for: it only finishes after we let it.
    shell("cd " + dir + " && (while [ ! -e go ]; do sleep 0.05; done; touch done) &");
    EXPECT_FALSE(fs::exists(at("done")));
    writefile(at("go"), "");
    while (!fs::exists(at("done"))) kx::sleep(0.05);
}

TEST_F(Sys, PipeCases) {
    struct C {
        Text cmd, in, out;
    };
    const Text big(5000, 'q');
    Text huge;
    for (int i = 0; i < 200000; ++i) huge += "line " + std::to_string(i) + "\n";
    const std::vector<C> cases = {
        {"cat", "abc", "abc"},
        {"cat", big, big},
        {"cat", huge, huge},  // far larger than a pipe buffer both ways
        {"true", "ignored", ""},
        {"wc -c", "", "0\n"},  // empty input: end of input at once
        {"printf x", "", "x"},
        {"printf early; sleep 0.2; printf late", "", "earlylate"},  // a shell that runs on is read to its end
        {"head -c 3", huge, "lin"},  // the command stops reading early
        {"tr a-z A-Z | rev", "abc\n", "CBA\n"},
        {"", "in", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(kx::pipe(c.cmd, c.in), c.out) << c.cmd;
}

// Once the shell has ended, the pipe gives what its output holds then and
// feeds it no more: what the shell left running (it says its number) holds
// the output, and the input too, for as long as it runs, and is left
// running, as a command that ends in "&" leaves it.
TEST_F(Sys, PipeEndsWithItsShellAndLeavesWhatItLeftRunning) {
    const Text most(60000, 'a');  // nearly a pipe's buffer, still unread when the shell ends
    struct C {
        const char* what;
        Text cmd, in, before;  // before: what the shell wrote before the number
    } cases[] = {
        {"output held", "sleep 1003 & echo $!", "", ""},
        {"output and input held", "exec 3<&0; sleep 1003 <&3 & echo $!", Text(1 << 20, 'i'), ""},
        {"output held, much in it", "sleep 1003 & head -c 60000 /dev/zero | tr '\\0' a; echo $!", "", most},
    };
    for (const C& c : cases) {
        const Text file = at("out");
        const int rc = inchild([&] {
            alarm(60);  // a pipe that waits for what the shell left fails this case only
            return writefile(file, kx::pipe(c.cmd, c.in)) == 1 ? 0 : 1;
        });
        ASSERT_EQ(rc, 0) << c.what << ": the pipe did not return";
        const Text out = readfile(file);
        ASSERT_EQ(out.substr(0, c.before.size()), c.before) << c.what;
        const pid_t left = std::atoi(out.c_str() + c.before.size());
        ASSERT_GT(left, 0) << c.what << ": " << out.substr(c.before.size());
        EXPECT_EQ(kill(left, 0), 0) << c.what << ": what the shell left is not running";
        kill(left, SIGKILL);
    }
}

TEST(SysProcess, PipeFlushesStdoutAndReapsChildren) {
    char path[] = "/tmp/kx_out_XXXXXX";
    const int out = mkstemp(path);
    ASSERT_GE(out, 0);
    const int rc = inchild([&] {
        dup2(out, 1);
        std::printf("before ");  // buffered: a forked child must not write it again
        if (kx::pipe("cat", "x") != "x") return 1;
        shell("true");
        std::printf("after");
        std::fflush(stdout);
        if (waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD) return 2;  // no child left over
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readfile(Text(path)), "before after");
    close(out);
    unlink(path);
}

// sleep waits at least the time asked for and gives the time it took by the
// clock; a time that is no positive number waits for nothing.
TEST(SysTime, SleepAndClock) {
    const double t0 = kx::clock();
    EXPECT_GT(t0, 1.6e9);
    for (double asked : {0.05, 0.2}) {
        const auto before = std::chrono::steady_clock::now();
        const double took = kx::sleep(asked);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        EXPECT_GE(elapsed, asked) << asked;
        EXPECT_GE(took, asked - 1e-6) << asked;  // the clock counts whole microseconds
        EXPECT_LE(took, elapsed + 1e-3) << asked;
    }
    for (double none : {0.0, -1.0, std::nan("")}) {
        const double took = kx::sleep(none);
        EXPECT_GE(took, 0.0) << none;
        // Nothing waited for: well under a second, even when a loaded machine holds the call back.
        EXPECT_LT(took, 1.0) << none;
    }
    EXPECT_GE(kx::clock(), t0 + 0.25);
}

TEST(SysTime, SleepCutShortBySignalIsReported) {
    const int rc = inchild([] {
        struct sigaction sa {};
        sa.sa_handler = [](int) {};
        sigaction(SIGALRM, &sa, nullptr);  // no restart: the sleep is interrupted
        alarm(1);
        testing::internal::CaptureStderr();
        kx::sleep(60);
        const Text err = testing::internal::GetCapturedStderr();
        return err.find("\n[bxdl] sleep cut short \n[bxdl] time remaining: ") == 0 ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
}

TEST(SysProcess, ShellerrKeepsStandardErrorWithItsFirstAndLastLines) {
    Text err = "stale";
    testing::internal::CaptureStderr();
    EXPECT_EQ(shellerr("echo first >&2; echo out; printf 'cat: x: No such file\\n\\n' >&2; exit 3", err), 3 * 256);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "first\ncat: x: No such file\n\n");  // still passed on
    EXPECT_EQ(err, "first\ncat: x: No such file");
    EXPECT_EQ(lastline(err), "cat: x: No such file");
    EXPECT_EQ(firstline(err), "first");
    EXPECT_EQ(shellerr("true", err), 0);
    EXPECT_EQ(err, "");
    // Lines that hold nothing are passed over at either end.
    struct Case { const char* err; const char* first; const char* last; };
    const Case cases[] = {
        {"", "", ""}, {"\n\n", "", ""}, {"one", "one", "one"}, {"\n\nlpr: a\nb\n\n", "lpr: a", "b"},
        {"a\n\nb", "a", "b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(firstline(c.err), c.first) << c.err;
        EXPECT_EQ(lastline(c.err), c.last) << c.err;
    }
}

// A text made one shell word comes back from the shell as it was, whatever it holds.
TEST(SysProcess, ShellwordIsOneWordOfTheShell) {
    for (const char* text : {"", "plain", "a b", "it's", "''", "$HOME `id` $(id)", "a\\b;c|d&e>f*", "/cdrom/z38 16/"}) {
        EXPECT_EQ(pipe("printf %s " + shellword(text), ""), text) << text;
        EXPECT_EQ(pipe("set -- " + shellword(text) + "; echo $#", ""), "1\n") << text;
    }
}
