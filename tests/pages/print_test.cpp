// Printing: the exact shell commands for each printer setting (recorded), the
// messages under V, and the whole chain run for real with buildpage and
// lpacol from the build and recording stand-ins of qtf2ps and lpr on PATH.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "lib/realworld.h"
#include "control/cmdloop.h"
#include "pages/print.h"
#include "params/vartbl.h"
#include "lib/pagescratch.h"
#include "util/tempname.h"

namespace fs = std::filesystem;

namespace {

// A world that records the print's steps and runs nothing: buildpage writes
// page.qtf (another change time at each run) unless it writes nothing, the
// temporary file is named but not made, and a command fails as fails says.
struct PrintWorld {
    std::vector<std::string> steps;  // commands, "puttemp TARGET", "remove PATH"
    bool buildpagewrites = true;
    int temperr = 0;  // the temporary file fails with this
    std::function<int(const std::string& cmd, std::string& err)> fails = [](const std::string&, std::string&) {
        return 0;
    };
    long long changes = 0;

    static constexpr const char* Temp = ".page.ps.kavex-temp-AbC123";
    kx::World env() {
        kx::World e = kx::failingworld();
        e.shellerr = [this](const kx::Text& c, kx::Text& err) {
            steps.push_back(c);
            err.clear();
            const int status = fails(c, err);
            if (c == "buildpage" && buildpagewrites) ++changes;
            return status;
        };
        e.look = [this](const kx::Text& path, bool) {
            kx::FileInfo i;
            if (path != "page.qtf" || changes == 0) return i;
            i.kind = kx::FileInfo::Kind::File;
            i.changed = changes;
            return i;
        };
        e.puttemp = [this](const kx::Text& target, std::string_view, std::optional<mode_t>, bool, kx::Text& temp,
                           kx::Descriptor&) {
            steps.push_back("puttemp " + target);
            if (!temperr) temp = Temp;
            return temperr;
        };
        e.remove = [this](const kx::Text& path) {
            steps.push_back("remove " + path);
            return 0;
        };
        return e;
    }
};

// The steps of a print to the queue lp2 as stored: through the temporary file.
std::vector<std::string> toqueue(const std::string& stored) {
    const std::string temp = std::string("'") + PrintWorld::Temp + "'";
    return {"buildpage", "puttemp page.ps", "qtf2ps page.qtf > " + temp, "lpr -P" + stored + " < " + temp,
            std::string("remove ") + PrintWorld::Temp};
}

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
    PrintWorld recording;
    kx::printpage(t, run, V, recording.env());
    p.err = testing::internal::GetCapturedStderr();
    p.out = testing::internal::GetCapturedStdout();
    p.commands = recording.steps;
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
        {"Printer = ST600\n", 1, toqueue("ST600"), "printing 1234 to  lpr -PST600\n"},
        {"Printer = lp2\nSample = abcdefgh\n", 1, toqueue("lp2     "), "printing 1234 to  lpr -Plp2     \n"},
        {"Printer = lp2\n", 0, toqueue("lp2"), ""},
        // names as CUPS queues are made
        {"Printer = Office_2.lp-a@host\n", 1, toqueue("Office_2.lp-a@host"),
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
    EXPECT_EQ(p.commands, toqueue("lp2"));
    EXPECT_NE(p.err.find("undefined value (Numor) used"), std::string::npos);
}

// A command that fails is said, once, and what would follow it is not run
// (but for the removal of the temporary file). The reason is the first line
// the failing program wrote on standard error, or its status when it wrote
// none. Each program of a print to a queue is a step of its own: a converter
// that fails sends nothing to the spooler. A page that buildpage did not
// write, or no temporary file for its PostScript, is not sent either.
TEST(Print, AFailingCommandIsSaidAndReturnedForTheLog) {
    struct Case {
        const char* table;
        const char* fails;  // the command that fails, or one that begins so
        int status;         // its wait status
        const char* err;    // what it wrote on standard error, line feeds at the end removed
        std::vector<std::string> commands;
        std::string line;
        bool buildpagewrites = true;
        int temperr = 0;
    };
    const std::string temp = std::string("'") + PrintWorld::Temp + "'", removed = std::string("remove ") + PrintWorld::Temp;
    const std::vector<std::string> converted = {"buildpage", "puttemp page.ps", "qtf2ps page.qtf > " + temp, removed};
    const Case cases[] = {
        {"Printer = lp2\n", "buildpage", 1 << 8, "", {"buildpage"}, "Not printed: page.qtf to lp2: buildpage ended with status 1"},
        {"Printer = st600\n", "buildpage", 9, "", {"buildpage"}, "Not printed: page.qtf to st600: buildpage ended by signal 9"},
        {"Printer = lp2\n", "buildpage", 1 << 8, "buildpage: no page to print", {"buildpage"},
         "Not printed: page.qtf to lp2: buildpage: no page to print"},
        {"Printer = st600\n", "lpacol page.qtf", 2 << 8, "", {"buildpage", "lpacol page.qtf"},
         "Not printed: page.qtf to st600: lpacol ended with status 2"},
        // Ended 0, but page.qtf is as it was before the print (or not there).
        {"Printer = lp2\n", "", 0, "", {"buildpage"}, "Not printed: page.qtf to lp2: buildpage did not write page.qtf",
         false},
        {"Printer = st600\n", "", 0, "", {"buildpage"},
         "Not printed: page.qtf to st600: buildpage did not write page.qtf", false},
        {"Printer = PDF\n", "", 0, "", {"buildpage", "puttemp page.ps"},
         "Not printed: page.qtf to PDF: no temporary file for its PostScript: " + std::string(std::strerror(ENOSPC)),
         true, ENOSPC},
        // The converter's own status, although the spooler would take anything.
        {"Printer = PDF\n", "qtf2ps ", 1 << 8, "", converted, "Not printed: page.qtf to PDF: qtf2ps ended with status 1"},
        {"Printer = PDF\n", "qtf2ps ", 1 << 8, "qtf2ps: page.qtf: no such file", converted,
         "Not printed: page.qtf to PDF: qtf2ps: page.qtf: no such file"},
        {"Printer = PDF\n", "lpr ", 1 << 8, "", toqueue("PDF"), "Not printed: page.qtf to PDF: lpr ended with status 1"},
        {"Printer = REJ\n", "lpr ", 1 << 8, "lpr: Destination \"REJ\" is not accepting jobs.", toqueue("REJ"),
         "Not printed: page.qtf to REJ: lpr: Destination \"REJ\" is not accepting jobs."},
        // The first line that holds anything, not the last.
        {"Printer = PDF\n", "lpr ", 1 << 8, "\nlpr: Error - The printer or class does not exist.\nlpr: see the log",
         toqueue("PDF"), "Not printed: page.qtf to PDF: lpr: Error - The printer or class does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        kx::VarTbl t;
        kx::tbl(t, 0, kx::Text(c.table), kxtest::realworld());
        kx::CurrentRun run;
        run.Numor = 1234;
        PrintWorld failing;
        failing.buildpagewrites = c.buildpagewrites;
        failing.temperr = c.temperr;
        failing.fails = [&](const std::string& cmd, std::string& err) {
            const bool fails = *c.fails && cmd.rfind(c.fails, 0) == 0;
            err = fails ? c.err : "";
            return fails ? c.status : 0;
        };
        testing::internal::CaptureStdout();
        const auto said = kx::printpage(t, run, 1, failing.env());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(failing.steps, c.commands);
        ASSERT_TRUE(said.has_value());
        EXPECT_EQ(*said, c.line);
        EXPECT_EQ(out, c.line + "\n");  // and no "printing ..." line after it
    }
    // A print that went out says nothing for the log.
    kx::VarTbl t;
    kx::tbl(t, 0, kx::Text("Printer = lp2\n"), kxtest::realworld());
    kx::CurrentRun run;
    run.Numor = 1;
    PrintWorld fine;
    EXPECT_FALSE(kx::printpage(t, run, 0, fine.env()).has_value());
}

// A temporary file that cannot be removed after the page went out: the print
// is printed, and the file left is said (the next start removes it).
TEST(Print, ATemporaryFileLeftIsSaid) {
    kx::VarTbl t;
    kx::tbl(t, 0, kx::Text("Printer = lp2\n"), kxtest::realworld());
    kx::CurrentRun run;
    run.Numor = 7;
    PrintWorld w;
    kx::World env = w.env();
    env.remove = [](const kx::Text&) { return EIO; };
    testing::internal::CaptureStdout();
    EXPECT_FALSE(kx::printpage(t, run, 1, env).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(" ... print: ") + PrintWorld::Temp +
                                                          " not removed: " + std::strerror(EIO) +
                                                          "\nprinting 7 to  lpr -Plp2\n");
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

// A converter that fails after writing part of the page: nothing reaches the
// spooler or the colour printer's file, the failure is said in the
// converter's words, and the temporary file that held the part is gone.
TEST_F(PrintChain, AConverterThatFailsHalfWaySendsNothing) {
    fs::create_directory("bin");
    kxtest::spit("bin/qtf2ps", "#!/bin/sh\necho '%!PS-Adobe-3.0'\necho '% the first part of the page'\n"
                               "echo \"qtf2ps: $1: line 2: unknown operator\" >&2\nexit 1\n");
    fs::permissions("bin/qtf2ps", fs::perms::owner_all);
    setenv("PATH", (fs::current_path().string() + "/bin:" + KX_STANDIN_DIR + ":" + KX_BIN_DIR + ":" + oldpath).c_str(), 1);
    page("radial.qtf", "% iq page\n");
    kx::CurrentRun run;
    run.Numor = 12;
    for (const char* printer : {"PDF", "st600"}) {
        SCOPED_TRACE(printer);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const auto said = kx::printpage(table(("Printer = " + std::string(printer) + "\n").c_str()), run, 1,
                                        kxtest::realworld());
        testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(said.has_value()) << out;
        EXPECT_EQ(*said, "Not printed: page.qtf to " + std::string(printer) + ": qtf2ps: page.qtf: line 2: unknown operator");
        EXPECT_EQ(out, *said + "\n");
        for (const char* sent : {"lpr.args", "lpr.in", "printed-1.ps"}) EXPECT_FALSE(fs::exists(sent)) << sent;
        for (const auto& e : fs::directory_iterator("."))
            EXPECT_EQ(e.path().filename().string().find(kx::TempMark), std::string::npos) << e.path();
    }
}

// A buildpage that ends 0 without writing page.qtf sends nothing, to either
// printer: the page printed before is never sent again, and page.qtf, which
// kavex did not make, stays as it is. One that writes the same page again
// prints it again.
TEST_F(PrintChain, ABuildpageThatWritesNothingSendsNothing) {
    fs::create_directory("bin");
    kxtest::spit("bin/buildpage", "#!/bin/sh\nexit 0\n");
    fs::permissions("bin/buildpage", fs::perms::owner_all);
    const std::string withit = fs::current_path().string() + "/bin:" + KX_STANDIN_DIR + ":" + KX_BIN_DIR + ":" + oldpath;
    const std::string without = std::getenv("PATH");
    page("radial.qtf", "% iq page\n");
    kx::CurrentRun run;
    run.Numor = 12;
    for (const char* printer : {"st600", "lp2"}) {
        SCOPED_TRACE(printer);
        const bool st600 = printer == std::string("st600");
        const kx::VarTbl t = table(("Printer = " + std::string(printer) + "\n").c_str());
        for (const char* f : {"page.qtf", "printed-1.ps", "printed-2.ps", "printed-3.ps", "lpr.in"}) fs::remove(f);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(kx::printpage(t, run, 0, kxtest::realworld()).has_value());
        fs::remove("lpr.in");
        EXPECT_FALSE(kx::printpage(t, run, 0, kxtest::realworld()).has_value());
        EXPECT_TRUE(fs::exists(st600 ? "printed-2.ps" : "lpr.in"));
        fs::remove("lpr.in");
        testing::internal::GetCapturedStdout();

        setenv("PATH", withit.c_str(), 1);
        testing::internal::CaptureStdout();
        const auto said = kx::printpage(t, run, 0, kxtest::realworld());
        setenv("PATH", without.c_str(), 1);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(said.has_value()) << out;
        EXPECT_EQ(*said, "Not printed: page.qtf to " + std::string(printer) + ": buildpage did not write page.qtf");
        EXPECT_EQ(out, *said + "\n");
        EXPECT_FALSE(fs::exists("printed-3.ps"));
        EXPECT_FALSE(fs::exists("lpr.in"));
        EXPECT_EQ(slurp("page.qtf"), "% iq page\n");
    }
    // None there at all.
    fs::remove("page.qtf");
    setenv("PATH", withit.c_str(), 1);
    testing::internal::CaptureStdout();
    const auto said = kx::printpage(table("Printer = lp2\n"), run, 0, kxtest::realworld());
    testing::internal::GetCapturedStdout();
    setenv("PATH", without.c_str(), 1);
    EXPECT_EQ(said.value_or(""), "Not printed: page.qtf to lp2: buildpage did not write page.qtf");
    EXPECT_FALSE(fs::exists("lpr.in"));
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
