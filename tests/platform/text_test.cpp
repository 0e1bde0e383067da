// The exact command texts that reach the shell, window writes, and closing descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "lib/pipewindow.h"
#include "lib/scratch.h"
#include "platform/proc.h"
#include "platform/processes.h"
#include "platform/sources.h"
#include "platform/term.h"

namespace {

using kx::Text;

const Text XTpeCmd = "xterm -name \"Kavex: Comands pending\" -geometry 46x8+740+388 -sb ";

TEST(CommandTexts, TerminalStartAndMode) {
    struct Case {
        Text xt, tty;
        int fd;
        Text want;
    } cases[] = {
        // An output window's text ends in a blank: two blanks before -S.
        {XTpeCmd, "3", 7, XTpeCmd + " -S3/7 & "},
        {"xterm -name \"Kavex: Log\" -geometry 17x31+609+206 -sb ", "12", 10,
         "xterm -name \"Kavex: Log\" -geometry 17x31+609+206 -sb  -S12/10 & "},
        // The keyboard window's text does not end in a blank.
        {"xterm -name kbd", "0", 3, "xterm -name kbd -S0/3 & "},
    };
    for (const Case& c : cases) EXPECT_EQ(kx::xtstartcmd(c.xt, c.tty, c.fd), c.want) << c.xt;

    EXPECT_EQ(kx::sttycmd("stty -echo ", "/dev/pts/3"), "stty -echo  < /dev/pts/3");
    EXPECT_EQ(kx::sttycmd("stty raw -echo ", "/dev/pts/14"), "stty raw -echo  < /dev/pts/14");
    EXPECT_EQ(kx::sttycmd("", "/dev/pts/3"), "");
}

TEST(CommandTexts, Lookup) {
    const Text radial = "xv -name \"Kavex: I(q)\" radial.ps -acrop -rotate -90 -ge 591x310+10+428 -poll -im -ig +2000+0";
    struct Case {
        Text cmd, look;
    } cases[] = {
        {"../TclTk/kavex_control.wsh", "../TclTk/kavex_control.wsh"},
        {" kavexkey", " kavexkey"},
        // Quotes go, then the text is cut to 55 characters.
        {radial, "xv -name Kavex: I(q) radial.ps -acrop -rotate -90 -ge 5"},
        {Text(60, 'a'), Text(55, 'a')},
        {"\"\"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(kx::lookuptext(c.cmd), c.look) << c.cmd;
    EXPECT_EQ(kx::lookuptext(radial).size(), 55u);

}

TEST(CommandTexts, ListedLines) {
    using namespace std::string_literals;
    struct Case {
        long pid;
        Text cmdline, line;
    } cases[] = {
        {412, "/bin/sh\0../TclTk/kavex_control.wsh\0"s, "  412 /bin/sh ../TclTk/kavex_control.wsh"},
        // The blank after the number field comes before the first argument.
        {7, "kavexkey\0"s, "    7 kavexkey"},
        {1234567, "xv\0-name\0Kavex: I(q)\0"s, "1234567 xv -name Kavex: I(q)"},
        // Control characters show as the lister shows them; a missing last NUL changes nothing.
        {20, "a\nb\tc\0d\x7f"s, "   20 a?b?c d?"},
    };
    for (const Case& c : cases) EXPECT_EQ(kx::listedline(c.pid, c.cmdline), c.line) << c.line;
}

TEST(CommandTexts, LookupMatchesAsABasicRegularExpression) {
    using namespace std::string_literals;
    const std::vector<kx::ListedProc> procs = {
        kx::listedproc(10, "/usr/bin/wish\0../TclTk/kavex_control.wsh"s),
        kx::listedproc(11, "kavexkey"s),
        kx::listedproc(12, "xkavexkey"s),
        kx::listedproc(13, "/opt/grep/bin/xv\0-name\0Kavex: I(q)\0radial.ps"s),
        kx::listedproc(14, "grep\0../TclTk/kavex_control.wsh"s),
        kx::listedproc(15, "xv\0-name\0Kavex: IXqY\0radial.ps"s),
    };
    auto found = [&](const Text& look) {
        std::vector<long> pids;
        for (const kx::ListedProc& p : kx::matchlines(procs, look)) pids.push_back(p.pid);
        return pids;
    };
    struct Case {
        Text look;
        std::vector<long> pids;
    } cases[] = {
        // A word in the program's path loses it no more; grep only names the script.
        {"../TclTk/kavex_control.wsh", {10}},
        {" kavexkey", {11}},
        // Parentheses are plain characters in a basic expression; a point is any character.
        {"xv -name Kavex: I(q) radial.ps", {13}},
        {"xv -name Kavex: I.q. radial", {13, 15}},
        {"^xv -na[m]e ", {13, 15}},
        // The text must begin at a program word, not inside the line.
        {"Kavex: I.q. radial", {}},
        {"KAVEX", {}},  // case counts
        {"", {10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.look), c.pids) << c.look;
    // Lines made by hand, without their arguments, are taken by their words.
    EXPECT_EQ(kx::matchlines({{7, "    7 /usr/bin/wish ../TclTk/kavex_help.wsh", {}}}, kx::HwCmd).size(), 1u);

    // A text that is no expression finds nothing and says so.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(found("kavex\\").empty());
    const Text err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[getprocn]: lookup text is no regular expression"), Text::npos) << err;
}

// Which processes run the program a lookup names: the command lines kavex's
// own programs show (directly, through the shell's -c, as a script of an
// interpreter) and those of programs that only name it.
TEST(CommandTexts, LookupTakesOnlyProcessesThatRunTheProgram) {
    const Text title = kx::lookuptext(
        "xv -name \"Kavex: Title\" -acrop kavextitle.ps -gsres 100 -rotate -90 -geom 428x93+609+10 -im -ig +2000+200");
    const Text radial = kx::lookuptext(
        "xv -name \"Kavex: I(q)\" radial.ps -acrop -rotate -90 -ge 591x310+10+428 -poll -im -ig +2000+0");
    const Text titleargs = "-name|Kavex: Title|-acrop|kavextitle.ps|-gsres|100|-rotate|-90|-geom|"
                           "428x93+609+10|-im|-ig|+2000+200";
    struct Case {
        Text cmdline, look;
        bool found;
    } cases[] = {
        // The programs as they run.
        {"kavexkey", kx::CkCmd, true},
        {"/opt/kavex/bin/kavexkey", kx::CkCmd, true},
        {"sh|-c| kavexkey", kx::CkCmd, true},
        {"wish|../TclTk/kavex_help.wsh", kx::HwCmd, true},
        {"/usr/bin/wish8.6|../TclTk/kavex_help.wsh|-x", kx::HwCmd, true},
        {"/bin/sh|../TclTk/kavex_control.wsh", kx::CwCmd, true},
        {"/bin/sh|-c|../TclTk/kavex_control.wsh", kx::CwCmd, true},
        {"/usr/bin/env|wish|../TclTk/kavex_control.wsh", kx::CwCmd, true},
        {"bash|--norc|-e|../TclTk/kavex_help.wsh", kx::HwCmd, true},
        // A shell's command text under a name of its own ($0).
        {"sh|-c|sleep 300; :|../TclTk/kavex_help.wsh", kx::HwCmd, true},
        {"xv|" + titleargs, title, true},
        {"/usr/local/bin/xv|" + titleargs, title, true},
        // The installation's viewer is a Tcl script: tclsh runs it by its path.
        {"tclsh|/opt/kavex/bin/xv|" + titleargs, title, true},
        {"/bin/sh|/tmp/s/bin/xv|-name|Kavex: I(q)|radial.ps|-acrop|-rotate|-90|-ge|591x310+10+428",
         radial, true},
        {"python3|-u|/x/xv|-name|Kavex: Title|-acrop|kavextitle.ps|-gsres|100|-rotate|-90|-geom",
         title, true},
        // Programs that only name them.
        {"man|kavexkey", kx::CkCmd, false},
        {"vi|../TclTk/kavex_help.wsh", kx::HwCmd, false},
        {"less|../TclTk/kavex_control.wsh", kx::CwCmd, false},
        {"sh|-c|vi ../TclTk/kavex_help.wsh", kx::HwCmd, false},
        {"sh|-c|man kavexkey", kx::CkCmd, false},
        {"vim|-R|../TclTk/kavex_help.wsh", kx::HwCmd, false},
        {"less|xv.log", title, false},
        {"grep|xv -name Kavex: Title|log.txt", title, false},
        {"/bin/sh|/usr/bin/man|kavexkey", kx::CkCmd, false},
        {"perl|-e|print|../TclTk/kavex_help.wsh", kx::HwCmd, false},
        {"xkavexkey", kx::CkCmd, false},
        {"kavexkeys", kx::CkCmd, true},  // the lookup text is a prefix, as ever
    };
    for (const Case& c : cases) {
        // The arguments are written apart by "|" here; NUL ends each in /proc.
        Text cmdline = c.cmdline;
        for (char& ch : cmdline)
            if (ch == '|') ch = '\0';
        EXPECT_EQ(kx::matchlines({kx::listedproc(99, cmdline)}, c.look).size(), c.found ? 1u : 0u)
            << c.cmdline << "   looked up as: " << c.look;
    }
}

TEST(CommandTexts, Kill) {
    auto ints = [](std::vector<double> v) { return kx::Num::vector(std::move(v), kx::Elt::Int); };
    struct Case {
        std::vector<double> pids;
        Text want;
    } cases[] = {
        {{412, 1307}, "kill     412   1307"},
        {{32767}, "kill   32767"},
        // Numbers of seven digits still stand apart.
        {{1234567, 7654321}, "kill 1234567 7654321"},
        {{5, 1234567, 12}, "kill       5 1234567     12"},
        {{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(kx::killcmd(ints(c.pids)), c.want);
}

TEST(WindowWrite, AWindowNotReadingIsToldOnceWhenItStartsAndOnceWhenItEnds) {
    kxtest::PipeWindow win;
    const Text line(100, 'x');
    testing::internal::CaptureStderr();
    long taken = 0;
    int lost = 0;
    // Until the pipe is full, and 440 lines more.
    while (lost < 440)
        if (kx::windowwrite(win.w, line) == static_cast<long>(line.size()))
            ++taken;
        else
            ++lost;
    Text err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[write]: window \"Kavex: Log\" loses what is written: EAGAIN: window not reading \n");
    EXPECT_EQ(win.w.lost, 440);

    // Read again: the next whole write ends it.
    testing::internal::CaptureStderr();
    const Text shown = win.shown();
    EXPECT_EQ(kx::windowwrite(win.w, "Shown: 1\n"), 9);
    EXPECT_EQ(kx::windowwrite(win.w, "Shown: 2\n"), 9);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[write]: window \"Kavex: Log\" shows what is written again; 440 writes were lost \n");
    EXPECT_EQ(win.w.lost, 0);
    // What was lost is lost whole or in part, nothing else: the lines taken, then the new ones.
    EXPECT_GE(shown.size(), static_cast<std::size_t>(taken) * line.size());
    EXPECT_LT(shown.size(), static_cast<std::size_t>(taken + 1) * line.size());
    EXPECT_EQ(win.shown(), "Shown: 1\nShown: 2\n");

    // Still losing when the window is done with: the count is told then.
    testing::internal::CaptureStderr();
    while (kx::windowwrite(win.w, line) == static_cast<long>(line.size())) {
    }
    kx::windowwrite(win.w, line);
    kx::windowend(win.w);
    kx::windowend(win.w);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[write]: window \"Kavex: Log\" loses what is written: EAGAIN: window not reading \n"
              "[write]: window \"Kavex: Log\" closed; 2 writes were lost \n");
}

TEST(Close, ReportsWhatCannotBeClosedAndClosesTheRest) {
    int a[2], b[2];
    ASSERT_EQ(pipe(a), 0);
    ASSERT_EQ(pipe(b), 0);
    testing::internal::CaptureStderr();  // before, or the capture file takes the freed number
    ::close(a[1]);                       // already closed
    const std::vector<int> closed = kx::close(std::vector<int>{a[0], a[1], b[0], b[1]});
    const Text err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(closed, (std::vector<int>{a[0], b[0], b[1]}));
    EXPECT_EQ(err, "[close]: close fd " + std::to_string(a[1]) + " failed \n");
    for (int fd : {a[0], b[0], b[1]}) EXPECT_EQ(fcntl(fd, F_GETFD), -1) << fd;
    EXPECT_TRUE(kx::close(std::vector<int>{}).empty());
}

}  // namespace
