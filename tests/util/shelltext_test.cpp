// The wording of a failed command and the reading of a command's "&".
#include <gtest/gtest.h>

#include "util/shelltext.h"

using namespace kx;

namespace {

// Wait statuses as the system gives them.
int exited(int code) { return code << 8; }
// A signal kill leaves the signal number in the low bits and no exit code.
int killedby(int sig) { return sig; }
// A stop puts 0x7f in the low byte and the signal in the byte above, so 19 gives 19×256 + 127 =
// 4991.
int stoppedby(int sig) { return (sig << 8) | 0x7f; }

// A non-empty line the command printed wins over its status. Otherwise an exit code is read from
// the high byte, and a signal from the low seven bits, ignoring the 0x80 core flag (11|0x80 gives
// signal 11). -1 means the command was never started, and any other status is shown raw.
TEST(ShellText, FailedCommandIsWordedFromWhatItSaidOrItsWaitStatus) {
    struct Case {
        const char* what;
        int status;
        const char* said;
        const char* says;
    } cases[] = {
        {"exit status", exited(1), "", "sed ended with status 1"},
        {"exit status above 127", exited(200), "", "sed ended with status 200"},
        {"signal, not its raw wait status", killedby(9), "", "sed ended by signal 9"},
        {"signal with a core dump", killedby(11) | 0x80, "", "sed ended by signal 11"},
        {"not started", -1, "", "sed could not be started"},
        {"neither exited nor killed", stoppedby(19), "", "sed ended with wait status 4991"},
        {"its own line first", exited(2), "sed: -e expression #1: unknown command", "sed: -e expression #1: unknown command"},
        {"its own line even by a signal", killedby(15), "Terminated", "Terminated"},
    };
    for (const Case& c : cases) EXPECT_EQ(failedstatus("sed", c.status, c.said), c.says) << c.what;
}

// Background only when the last non-blank character, after trailing blanks or tabs, is an "&". The
// "&" must not be doubled ("&&") or escaped with a backslash. An "&" in the middle does not count.
TEST(ShellText, OnlyATrailingSingleAmpersandRunsInTheBackground) {
    struct Case {
        const char* cmd;
        bool background;
    } cases[] = {
        {"xv a.ps &", true},   {"xv a.ps & \t ", true}, {"&", true},
        {"xv a.ps", false},    {"", false},             {"   ", false},
        {"a && b", false},     {"echo \\&", false},     {"a & b", false},
    };
    for (const Case& c : cases) EXPECT_EQ(background(c.cmd), c.background) << '"' << c.cmd << '"';
}

// The word is wrapped in single quotes. An inner quote closes the quoting, adds an escaped quote
// and reopens it. Empty text still gives a pair of quotes.
TEST(ShellText, ShellwordQuotesEachQuoteApart) {
    EXPECT_EQ(shellword(""), "''");
    EXPECT_EQ(shellword("a b"), "'a b'");
    EXPECT_EQ(shellword("it's"), "'it'\\''s'");
}

}  // namespace
