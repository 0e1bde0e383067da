// The log: what reaches the log window and log.txt while the setting Log
// reads on, and how a log file that cannot be written is told.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "lib/realworld.h"
#include "control/log.h"
#include "lib/pipewindow.h"
#include "lib/scratch.h"
#include "params/vartbl.h"
#include "platform/files.h"

namespace {

using kx::Text;
using Log = kxtest::Scratch;
using Window = kxtest::PipeWindow;

TEST_F(Log, FileOnlyWhileLogReadsOn) {
    struct Case {
        Text setting;  // table text
        bool kept;
    } cases[] = {
        {"Log off", false}, {"Log on", true},     {"Log = ON", false}, {"Log = On", false},
        {"Log = o n", true}, {"Log =  on  ", true}, {"Log = onn", false},
    };
    for (const Case& c : cases) {
        kx::VarTbl t;
        kx::LogFile lf;
        kx::tbl(t, 0, c.setting, kxtest::realworld());
        Window w;
        kx::writefile(Text("log.txt"), Text());
        kx::fdlog(t, lf, w.w, "Shown: 1234\n", kxtest::realworld());
        EXPECT_EQ(w.shown(), "Shown: 1234\n") << c.setting;
        EXPECT_EQ(kxtest::slurp("log.txt"), c.kept ? "Shown: 1234\n" : "") << c.setting;
    }
}

TEST_F(Log, PeriodsOnAreKeptInOrder) {
    kx::VarTbl t;
    kx::LogFile lf;
    Window w;
    kx::writefile(Text("log.txt"), Text());
    kx::tbl(t, 0, "Log off", kxtest::realworld());
    kx::fdlog(t, lf, w.w, "Var: a\n", kxtest::realworld());
    kx::tbl(t, 0, "Log on", kxtest::realworld());
    kx::fdlog(t, lf, w.w, "Shown: 1\n", kxtest::realworld());
    kx::fdlog(t, lf, w.w, "Background: 2\n", kxtest::realworld());
    kx::tbl(t, 0, "Log off", kxtest::realworld());
    kx::fdlog(t, lf, w.w, "Shown: 3\n", kxtest::realworld());
    kx::tbl(t, 0, "Log on", kxtest::realworld());
    kx::fdlog(t, lf, w.w, ": Normalised\n", kxtest::realworld());
    EXPECT_EQ(w.shown(), "Var: a\nShown: 1\nBackground: 2\nShown: 3\n: Normalised\n");
    EXPECT_EQ(kxtest::slurp("log.txt"), "Shown: 1\nBackground: 2\n: Normalised\n");
}

TEST_F(Log, AbsentSettingAndFailedWindow) {
    kx::VarTbl t;  // no Log item at all
    kx::LogFile lf;
    kx::OutWindow none;
    none.name = "Kavex: Log";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    kx::fdlog(t, lf, none, "Peak: 5\n", kxtest::realworld());
    const Text out = testing::internal::GetCapturedStdout();
    const Text err = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find(" ... tbl: Log not found"), Text::npos) << out;
    EXPECT_EQ(err, "[write]: window \"Kavex: Log\" loses what is written: EBADF: window not opened \n");
    EXPECT_FALSE(std::filesystem::exists("log.txt"));

    // A failed window write still keeps the text in the file; it is not told again.
    kx::tbl(t, 0, "Log on", kxtest::realworld());
    testing::internal::CaptureStderr();
    kx::fdlog(t, lf, none, "Peak: 6\n", kxtest::realworld());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(kxtest::slurp("log.txt"), "Peak: 6\n");
}

TEST_F(Log, ToANamedFile) {
    kx::VarTbl t;
    kx::LogFile lf;
    kx::tbl(t, 0, "Log on", kxtest::realworld());
    kxtest::spit("win.txt", "old text that goes\n");
    kx::fdlog(t, lf, Text("win.txt"), "Centre: 1 2\n", kxtest::realworld());
    EXPECT_EQ(kxtest::slurp("win.txt"), "Centre: 1 2\n");
    EXPECT_EQ(kxtest::slurp("log.txt"), "Centre: 1 2\n");
}

// log.txt on a full device: the window still gets every line, the first
// lost line is said once on standard output and in the window, and a
// recovered file starts the count again.
TEST_F(Log, ALineThatCannotBeKeptIsSaidOnce) {
    kx::VarTbl t;
    kx::LogFile lf;
    kx::tbl(t, 0, "Log on", kxtest::realworld());
    Window w;
    std::filesystem::create_symlink("/dev/full", "log.txt");
    testing::internal::CaptureStdout();
    for (const char* line : {"Shown: 1\n", "Shown: 2\n", "Shown: 3\n"}) kx::fdlog(t, lf, w.w, line, kxtest::realworld());
    Text out = testing::internal::GetCapturedStdout();
    const Text notice = " ... fdlog: a log line could not be added to log.txt: " + Text(std::strerror(ENOSPC)) +
                        "; the next ones that fail are not reported\n";
    EXPECT_EQ(out, notice);
    EXPECT_EQ(w.shown(), "Shown: 1\nNot logged: log.txt: " + Text(std::strerror(ENOSPC)) + "\nShown: 2\nShown: 3\n");

    std::filesystem::remove("log.txt");
    kx::fdlog(t, lf, w.w, "Shown: 4\n", kxtest::realworld());
    EXPECT_EQ(kxtest::slurp("log.txt"), "Shown: 4\n");
    std::filesystem::remove("log.txt");
    std::filesystem::create_directory("log.txt");  // fails again, for another reason: said again
    testing::internal::CaptureStdout();
    kx::fdlog(t, lf, w.w, "Shown: 5\n", kxtest::realworld());
    kx::fdlog(t, lf, w.w, "Shown: 6\n", kxtest::realworld());
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, " ... fdlog: a log line could not be added to log.txt: " + Text(std::strerror(EISDIR)) +
                       "; the next ones that fail are not reported\n");
}

}  // namespace
