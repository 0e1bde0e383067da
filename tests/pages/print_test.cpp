// Printing: the exact shell commands for each printer setting (recorded), the
// messages under V, and the whole chain run for real with buildpage and
// lpacol from the build and recording stand-ins of qtf2ps and lpr on PATH.
#include <gtest/gtest.h>

#include <cstdlib>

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
    kx::tbl(t, 0, kx::Text(table));
    kx::CurrentRun run;
    run.Numor = numor;
    Printed p;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    kx::World recording;
    recording.shell = [&](const kx::Text& c) {
        p.commands.push_back(c);
        return 0;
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
        kx::tbl(t, 0, kx::Text(text));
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
    kx::printpage(table("Printer = lp2\n"), run, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(slurp("page.qtf"), "% iq page\n");
    EXPECT_EQ(slurp("lpr.args"), "-Plp2\n");
    EXPECT_EQ(slurp("lpr.in"), "%!PS-Adobe-3.0 converted from page.qtf\n% iq page\nshowpage\n");

    // a beam-centre search rewrites only the map picture: that is printed next
    page("runmap.qtf", "% cropped map\n");
    fs::last_write_time("runmap.qtf", fs::last_write_time("radial.qtf") + std::chrono::seconds(1));
    kx::printpage(table("Printer = lp2\n"), run, 0);
    EXPECT_EQ(slurp("page.qtf"), "% cropped map\n");
}

TEST_F(PrintChain, ColourPrinterWritesNumberedFiles) {
    page("radial.qtf", "% iq page\n");
    kx::CurrentRun run;
    run.Numor = 77;
    testing::internal::CaptureStdout();
    kx::printpage(table("Printer = st600\n"), run, 1);
    kx::printpage(table("Printer = st600\n"), run, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("printing 77 to Epson stylus st600\n"), std::string::npos) << out;
    EXPECT_EQ(slurp("printed-1.ps"), "%!PS-Adobe-3.0 converted from page.qtf\n% iq page\nshowpage\n");
    EXPECT_TRUE(fs::exists("printed-2.ps"));
    EXPECT_FALSE(fs::exists("lpr.args"));
}

TEST_F(PrintChain, NoPageLeavesAnEmptyPageAndSaysSo) {
    kx::CurrentRun run;
    run.Numor = 5;
    testing::internal::CaptureStderr();
    kx::printpage(table("Printer = lp2\n"), run, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("buildpage: no page to print"), std::string::npos) << err;
    EXPECT_EQ(slurp("page.qtf"), "");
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
    kx::printpage(table("Printer = st600\n"), run, 0);
    ASSERT_GT(fs::file_size("printed-1.ps"), 0u);
    const int status = std::system("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage printed-1.ps > gs.out 2>&1");
    EXPECT_EQ(status, 0) << slurp("gs.out");
    EXPECT_EQ(slurp("gs.out"), "");
}
