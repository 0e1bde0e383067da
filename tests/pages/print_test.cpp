// Printing: the exact shell commands for each printer setting (recorded), the
// messages under V, and the whole chain run for real with buildpage and
// lpacol from the build and recording stand-ins of qtf2ps and lpr on PATH.
#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/realworld.h"
#include "control/cmdloop.h"
#include "pages/print.h"
#include "params/vartbl.h"
#include "lib/pagescratch.h"

namespace fs = std::filesystem;

namespace {

struct Printed {
    std::vector<std::string> commands;
    std::string out, err;
};

Printed print(const std::string& table, std::optional<long> numor, int V) {
    kx::VarTbl t;
    kx::tbl(t, 0, kx::Text(table), kxtest::realworld());
    kx::CurrentRun run;
    run.Numor = numor;
    Printed p;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    kx::World recording;
    recording.shellerr = [&](const kx::Text& c, kx::Text& err) {
        p.commands.push_back(c);
        err.clear();
        return 0;
    };
    recording.shell = [&](const kx::Text& c) {
        kx::Text err;
        return recording.shellerr(c, err);
    };
    kx::printpage(t, run, V, recording);
    p.err = testing::internal::GetCapturedStderr();
    p.out = testing::internal::GetCapturedStdout();
    return p;
}

TEST(Print, CommandsAndMessagesPerPrinter) {
    // "Sample" makes the value column 8 wide, so a short printer name is padded.
    struct Case {
        const char* table;
        int V;
        std::vector<std::string> commands;
        std::string out;
    };
    const Case cases[] = {
        {"Printer = st600\n", 1, {"buildpage", "lpacol page.qtf"}, "printing 1234 to Epson stylus st600\n"},
        {"Printer = st 6 00\nSample = abcdefgh\n", 1, {"buildpage", "lpacol page.qtf"},
         "printing 1234 to Epson stylus st600\n"},
        {"Printer = st600\n", 0, {"buildpage", "lpacol page.qtf"}, ""},
        {"Printer = ST600\n", 1, {"buildpage", "qtf2ps page.qtf | lpr -PST600"},
         "printing 1234 to  lpr -PST600\n"},
        {"Printer = lp2\nSample = abcdefgh\n", 1, {"buildpage", "qtf2ps page.qtf | lpr -Plp2     "},
         "printing 1234 to  lpr -Plp2     \n"},
        {"Printer = lp2\n", 0, {"buildpage", "qtf2ps page.qtf | lpr -Plp2"}, ""},
        // names as CUPS queues are made
        {"Printer = Office_2.lp-a@host\n", 1, {"buildpage", "qtf2ps page.qtf | lpr -POffice_2.lp-a@host"},
         "printing 1234 to  lpr -POffice_2.lp-a@host\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " V " + std::to_string(c.V));
        const Printed p = print(c.table, 1234, c.V);
        EXPECT_EQ(p.commands, c.commands);
        EXPECT_EQ(p.out, c.out);
        EXPECT_EQ(p.err, "");
    }
}

// A name that would give lpr other files or options, or run a command, goes nowhere.
TEST(Print, WhatIsNoPrinterNameIsRefused) {
    for (const char* name : {"lp /etc/passwd", "lp -o raw", "lp/../x", "lp2&touch owned", "lp`id`", "lp$(id)",
                             "lp2>page.qtf", "lp'2", "lp\\2", "lp:2", "lp+2", "lp\t2"}) {
        SCOPED_TRACE(name);
        const Printed p = print(std::string("Printer = ") + name + "\n", 1234, 1);
        EXPECT_EQ(p.commands, std::vector<std::string>{"buildpage"});
        EXPECT_NE(p.out.find(" ... print: printer name ["), std::string::npos) << p.out;
        EXPECT_NE(p.out.find("] refused: a printer name is one word of letters, digits and _ - . @\n"),
                  std::string::npos) << p.out;
        EXPECT_EQ(p.out.find("printing"), std::string::npos) << p.out;
    }
}

// Without a printer nothing goes to lpr, and the message says what to set.
TEST(Print, NoPrinterSaysWhatToSet) {
    const char* nothing = " ... print: no printer: set Printer to the name of a print queue, or to st600\n";
    Printed p = print("Sample = x\n", 1234, 0);
    EXPECT_EQ(p.commands, std::vector<std::string>{"buildpage"});
    EXPECT_EQ(p.out, std::string(" ... tbl: Printer not found\n ... tbl: Printer not found\n") + nothing);
    p = print("Printer = | none yet\n", 1234, 0);
    EXPECT_EQ(p.commands, std::vector<std::string>{"buildpage"});
    EXPECT_EQ(p.out, nothing);
}

TEST(Print, BeforeAnyRunThePageStillGoesOut) {
    const Printed p = print("Printer = lp2\n", std::nullopt, 1);
    EXPECT_EQ(p.commands, (std::vector<std::string>{"buildpage", "qtf2ps page.qtf | lpr -Plp2"}));
    EXPECT_NE(p.err.find("undefined value (Numor) used"), std::string::npos);
}

// A command that fails is said, once, and what would follow it is not run. The
// reason is the first line the failing program wrote on standard error, or
// its status when it wrote none.
TEST(Print, AFailingCommandIsSaidAndReturnedForTheLog) {
    struct Case {
        const char* table;
        const char* fails;  // the command that fails
        int status;         // its wait status
        const char* err;    // what it wrote on standard error, line feeds at the end removed
        std::vector<std::string> commands;
        std::string line;
    };
    const Case cases[] = {
        {"Printer = lp2\n", "buildpage", 1 << 8, "", {"buildpage"}, "Not printed: page.qtf to lp2: buildpage ended with status 1"},
        {"Printer = st600\n", "buildpage", 9, "", {"buildpage"}, "Not printed: page.qtf to st600: buildpage ended by signal 9"},
        {"Printer = lp2\n", "buildpage", 1 << 8, "buildpage: no page to print", {"buildpage"},
         "Not printed: page.qtf to lp2: buildpage: no page to print"},
        {"Printer = st600\n", "lpacol page.qtf", 2 << 8, "", {"buildpage", "lpacol page.qtf"},
         "Not printed: page.qtf to st600: lpacol ended with status 2"},
        // In the pipeline the status is the spooler's.
        {"Printer = PDF\n", "qtf2ps page.qtf | lpr -PPDF", 1 << 8, "", {"buildpage", "qtf2ps page.qtf | lpr -PPDF"},
         "Not printed: page.qtf to PDF: lpr ended with status 1"},
        {"Printer = REJ\n", "qtf2ps page.qtf | lpr -PREJ", 1 << 8, "lpr: Destination \"REJ\" is not accepting jobs.",
         {"buildpage", "qtf2ps page.qtf | lpr -PREJ"},
         "Not printed: page.qtf to REJ: lpr: Destination \"REJ\" is not accepting jobs."},
        // The first line that holds anything, not the last.
        {"Printer = PDF\n", "qtf2ps page.qtf | lpr -PPDF", 1 << 8,
         "\nlpr: Error - The printer or class does not exist.\nlpr: see the log", {"buildpage", "qtf2ps page.qtf | lpr -PPDF"},
         "Not printed: page.qtf to PDF: lpr: Error - The printer or class does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        kx::VarTbl t;
        kx::tbl(t, 0, kx::Text(c.table), kxtest::realworld());
        kx::CurrentRun run;
        run.Numor = 1234;
        std::vector<std::string> commands;
        kx::World failing;
        failing.shellerr = [&](const kx::Text& cmd, kx::Text& err) {
            commands.push_back(cmd);
            err = cmd == c.fails ? c.err : "";
            return cmd == c.fails ? c.status : 0;
        };
        testing::internal::CaptureStdout();
        const auto said = kx::printpage(t, run, 1, failing);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(commands, c.commands);
        ASSERT_TRUE(said.has_value());
        EXPECT_EQ(*said, c.line);
        EXPECT_EQ(out, c.line + "\n");  // and no "printing ..." line after it
    }
    // A print that went out says nothing for the log.
    kx::VarTbl t;
    kx::tbl(t, 0, kx::Text("Printer = lp2\n"), kxtest::realworld());
    kx::CurrentRun run;
    run.Numor = 1;
    kx::World fine;
    fine.shellerr = [](const kx::Text&, kx::Text& err) { return err.clear(), 0; };
    EXPECT_FALSE(kx::printpage(t, run, 0, fine).has_value());
}

// The real chain in a scratch working directory.
struct PrintChain : kxtest::PageScratch {
    std::string oldpath;
    void SetUp() override {
        PageScratch::SetUp();
        oldpath = std::getenv("PATH");
        // the recording qtf2ps and lpr first, then the build (buildpage, lpacol)
        setenv("PATH", (std::string(KX_STANDIN_DIR) + ":" + KX_BIN_DIR + ":" + oldpath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", oldpath.c_str(), 1);
        PageScratch::TearDown();
    }
    static void page(const char* name, const std::string& text) { kxtest::spit(name, text); }
    static std::string slurp(const char* name) { return kxtest::slurp(name); }
    static kx::VarTbl table(const char* text) {
        kx::VarTbl t;
        kx::tbl(t, 0, kx::Text(text), kxtest::realworld());
        return t;
    }
};

TEST_F(PrintChain, SpoolerGetsTheNewestPage) {
    page("runmap.qtf", "% map page\n");
    page("param.qtf", "% param page\n");
    page("radial.qtf", "% iq page\n");
    kx::CurrentRun run;
    run.Numor = 1234;
    testing::internal::CaptureStdout();
    kx::printpage(table("Printer = lp2\n"), run, 0, kxtest::realworld());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(slurp("page.qtf"), "% iq page\n");
    EXPECT_EQ(slurp("lpr.args"), "-Plp2\n");
    EXPECT_EQ(slurp("lpr.in"), "%!PS-Adobe-3.0 converted from page.qtf\n% iq page\nshowpage\n");

    // a beam-centre search rewrites only the map picture: that is printed next
    page("runmap.qtf", "% cropped map\n");
    fs::last_write_time("runmap.qtf", fs::last_write_time("radial.qtf") + std::chrono::seconds(1));
    kx::printpage(table("Printer = lp2\n"), run, 0, kxtest::realworld());
    EXPECT_EQ(slurp("page.qtf"), "% cropped map\n");
}

TEST_F(PrintChain, ColourPrinterWritesNumberedFiles) {
    page("radial.qtf", "% iq page\n");
    kx::CurrentRun run;
    run.Numor = 77;
    testing::internal::CaptureStdout();
    kx::printpage(table("Printer = st600\n"), run, 1, kxtest::realworld());
    kx::printpage(table("Printer = st600\n"), run, 1, kxtest::realworld());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("printing 77 to Epson stylus st600\n"), std::string::npos) << out;
    EXPECT_EQ(slurp("printed-1.ps"), "%!PS-Adobe-3.0 converted from page.qtf\n% iq page\nshowpage\n");
    EXPECT_TRUE(fs::exists("printed-2.ps"));
    EXPECT_FALSE(fs::exists("lpr.args"));
}

TEST_F(PrintChain, NoPageLeavesAnEmptyPageAndSaysSo) {
    kx::CurrentRun run;
    run.Numor = 5;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto said = kx::printpage(table("Printer = lp2\n"), run, 0, kxtest::realworld());
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("buildpage: no page to print"), std::string::npos) << err;
    EXPECT_EQ(slurp("page.qtf"), "");
    // buildpage's failure stops the print there, and is said in its own words.
    EXPECT_EQ(said.value_or(""),
              "Not printed: page.qtf to lp2: buildpage: no page to print (runmap.qtf, param.qtf, radial.qtf missing)");
    EXPECT_EQ(out, said.value_or("") + "\n");
    EXPECT_FALSE(fs::exists("lpr.args"));
}

// A spooler that refuses the queue, as CUPS's lpr does for a queue that is not
// there: the pipeline's failure is seen although the converter succeeded.
TEST_F(PrintChain, ASpoolerThatRefusesTheQueueIsSaid) {
    fs::create_directory("bin");
    kxtest::spit("bin/lpr", "#!/bin/sh\ncat >/dev/null\necho 'lpr: Error - The printer or class does not exist.' >&2\nexit 1\n");
    fs::permissions("bin/lpr", fs::perms::owner_all);
    setenv("PATH", (fs::current_path().string() + "/bin:" + KX_STANDIN_DIR + ":" + KX_BIN_DIR + ":" + oldpath).c_str(), 1);
    page("radial.qtf", "% iq page\n");
    kx::CurrentRun run;
    run.Numor = 12;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto said = kx::printpage(table("Printer = PDF\n"), run, 0, kxtest::realworld());
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(said.has_value()) << out << err;
    EXPECT_EQ(*said, "Not printed: page.qtf to PDF: lpr: Error - The printer or class does not exist.");
    EXPECT_EQ(out, *said + "\n");
    EXPECT_NE(err.find("The printer or class does not exist"), std::string::npos) << err;  // still on stderr too
}

}  // namespace

// The colour printer path with the build's own converter: what lands in the
// printed file is PostScript that Ghostscript renders without an error.
TEST_F(PrintChain, ColourPrinterFileRendersWithGhostscript) {
    setenv("PATH", (std::string(KX_BIN_DIR) + ":" + oldpath).c_str(), 1);
    page("param.qtf",
         "256 0 0 pC PC  0 3 SP \n" + kx::footer(kx::TxtRawData));
    kx::CurrentRun run;
    run.Numor = 1234;
    kx::printpage(table("Printer = st600\n"), run, 0, kxtest::realworld());
    ASSERT_GT(fs::file_size("printed-1.ps"), 0u);
    const int status = std::system("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage printed-1.ps > gs.out 2>&1");
    EXPECT_EQ(status, 0) << slurp("gs.out");
    EXPECT_EQ(slurp("gs.out"), "");
}
