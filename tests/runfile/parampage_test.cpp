// The parameter page: the value lines, the generated sed script, the real sed
// with the installation's template, and text from a run file that must stay text.
#include <gtest/gtest.h>

#include <cstdio>

#include "lib/realworld.h"
#include "gen/genrun.h"
#include "runfile/parampage.h"
#include "lib/pagescratch.h"

namespace {

using kx::gen::RunSpec;
using kxtest::slurp;
using kxtest::spit;

// Splits on line feeds. A final line without a line feed is still kept, a trailing line feed adds
// no empty line, and empty text gives no lines.
std::vector<std::string> lines(const std::string& t) {
    std::vector<std::string> out;
    std::size_t a = 0, b;
    while ((b = t.find('\n', a)) != std::string::npos) out.push_back(t.substr(a, b - a)), a = b + 1;
    if (a < t.size()) out.push_back(t.substr(a));
    return out;
}

// The default header is taken with its run type set, so every case starts from the same values.
kx::RunHeader header() {
    kx::RunHeader h = RunSpec::defaultheader();
    h.TransScat = "Scattering";
    return h;
}

// Lines are counted from 1 in the 19 that paramlines gives. Numors are right-aligned in five
// places, and user names in nine, so a ten-character name loses its first character. 59.96 to one
// decimal gives "60", with no ".0". 12.5 rounds half up to 13.
TEST(Paramlines, ValueLinesAsThePageShowsThem) {
    struct Case {
        const char* name;
        long numor;
        void (*edit)(kx::RunHeader&);
        std::size_t line;  // from 1
        const char* text;
    } cases[] = {
        {"four-digit numor", 1234, nullptr, 1, " 1234"},
        {"five-digit numor", 12345, nullptr, 1, "12345"},
        {"six-digit numor keeps its last five", 123456, nullptr, 1, "23456"},
        {"short user right-aligned in 9", 1, [](kx::RunHeader& h) { h.User = "abc"; }, 2, "      abc"},
        {"ten-character user loses its first", 1, [](kx::RunHeader& h) { h.User = "0123456789"; }, 2, "123456789"},
        {"date unchanged", 1, [](kx::RunHeader& h) { h.Date = "1-Jan-99"; }, 3, "1-Jan-99"},
        {"whole lambda", 1, [](kx::RunHeader& h) { h.Lambda = 6.0; }, 8, "6"},
        {"lambda to 3 decimals", 1, [](kx::RunHeader& h) { h.Lambda = 4.5678; }, 8, "4.568"},
        {"run time to 1 decimal", 1, [](kx::RunHeader& h) { h.RunTime = 59.96; }, 17, "60"},
        {"count rate half up", 1, [](kx::RunHeader& h) { h.CountRate = 12.5; }, 18, "13"},
        {"total counts in exponent form", 1, [](kx::RunHeader& h) { h.TotalCounts = 12345678; }, 16, "1.234568e+07"},
        {"negative beam stop x", 1, [](kx::RunHeader& h) { h.BeamStop = {-12.5, 3}; }, 13, "-12.5"},
        {"beam stop y", 1, [](kx::RunHeader& h) { h.BeamStop = {-12.5, 3}; }, 14, "3"},
        {"run type", 1, [](kx::RunHeader& h) { h.TransScat = "Transmission"; }, 7, "Transmission"},
        {"line feed in a title field", 1, [](kx::RunHeader& h) { h.Experiment = "two\nlines"; }, 4, "two lines"},
        {"spare line", 1, nullptr, 19, "   "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kx::RunHeader h = header();
        if (c.edit) c.edit(h);
        std::string t = kx::paramlines(c.numor, h);
        auto l = lines(t);
        ASSERT_EQ(l.size(), 19u);
        EXPECT_EQ(t.back(), '\n');
        EXPECT_EQ(l[c.line - 1], c.text);
    }
}

// Reading a run with the real reader also fills its parameter page; the tests below read
// param1.qtf, param.sed and replace.txt after readrun.
class Page : public kxtest::PageScratch {
protected:
    kx::CurrentRun run;
    std::string out;

    void readrun(const RunSpec& s) {
        kx::gen::writerun((dir / "raw").string(), s);
        run.Numor = s.Numor;
        testing::internal::CaptureStdout();
        kx::readnumor(run, 0, (dir / "raw").string(), kxtest::realworld());
        out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(run.RunMap && run.RunMap->isMatrix()) << out;
    }
    // The string operand of the value shown at the placeholder's row of the template.
    std::string shown(const std::string& placeholder) {
        auto tl = lines(slurp(KX_SOURCE_DIR "/installation/work/paramtbl.qtf"));
        auto pl = lines(slurp("param1.qtf"));
        EXPECT_EQ(tl.size(), pl.size());
        for (std::size_t i = 0; i < tl.size() && i < pl.size(); ++i)
            if (tl[i].find(placeholder) != std::string::npos) {
                std::size_t a = pl[i].find("[("), b = pl[i].rfind(")]");
                return pl[i].substr(a + 2, b - a - 2);
            }
        ADD_FAILURE() << placeholder << " not in the template";
        return "";
    }
};

// A 2 by 3 map of 5 counts each, with the header's total set to 30 to match it.
RunSpec small(long numor) {
    RunSpec s;
    s.Numor = numor;
    s.Map = kx::gen::counts(kx::gen::flatmap(2, 3, 5));
    s.Header.TotalCounts = 30;
    return s;
}

TEST_F(Page, FilledFromTheTemplateWithTheRealSed) {
    RunSpec s = small(815);
    s.Header.Sample = "what? where?";
    readrun(s);
    EXPECT_EQ(out, "");
    EXPECT_EQ(shown("@NUMOR@"), "  815");
    EXPECT_EQ(shown("@USER@"), "   tester");
    // '?' becomes '_' because the generated script below uses '?' as its delimiter.
    EXPECT_EQ(shown("@SAMPLE@"), "what_ where_");
    EXPECT_EQ(shown("@LAMBDA@"), "6");
    EXPECT_EQ(shown("@RATE@"), "1");  // 30 counts in 60 s: 0.5, rounded half up
    EXPECT_EQ(shown("@TRANSSCAT@"), "Scattering");
    EXPECT_EQ(shown("@SPARE@"), "   ");
    EXPECT_EQ(slurp("param1.qtf").find('@'), std::string::npos);  // no placeholder left

    auto script = lines(slurp("param.sed"));
    // One substitution for each of the 19 value lines, then a twentieth, empty one.
    ASSERT_EQ(script.size(), 20u);
    EXPECT_EQ(script[0], "s?@NUMOR@?  815?");
    EXPECT_EQ(script[18], "s?@SPARE@?   ?");
    EXPECT_EQ(script[19], "s???");
    EXPECT_NE(slurp("replace.txt").find("what_ where_\n"), std::string::npos);
}

// Text from a run file reaches a PostScript string through two sed programs:
// whatever it holds, Ghostscript must print it back as it was.
TEST_F(Page, RunFileTextStaysText) {
    // These values hold characters that mean something to sed (&, \1, delimiters) or to PostScript
    // (parentheses, backslashes), as well as a placeholder name that a later substitution must not
    // replace.
    RunSpec s = small(3);
    s.Header.User = "&\\1";
    s.Header.Experiment = "x) show (y \\ @DATE@ & \\\\ `b`";
    s.Header.Sample = "a\\b&c(d)e/f|g;h";
    // The length argument keeps the embedded NUL, which a plain literal would end the string at.
    s.Header.Date = std::string("@USER@\t\r\0x", 10);  // control characters become blanks
    readrun(s);
    struct Case {
        const char* placeholder;
        std::string expect;
    } cases[] = {
        {"@USER@", "      &\\1"},
        {"@EXPERIMENT@", "x) show (y \\ @DATE@ & \\\\ b"},  // backquotes are lost, as ever
        {"@SAMPLE@", "a\\b&c(d)e/f|g;h"},
        {"@DATE@", "@USER@   x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.placeholder);
        // Each value is printed back from a PostScript string by Ghostscript, so the escaping must
        // bring it back character for character.
        spit("show.ps", "(" + shown(c.placeholder) + ") print\n");
        FILE* p = popen("gs -q -dNODISPLAY -dBATCH -dNOPAUSE show.ps 2>&1", "r");
        ASSERT_NE(p, nullptr);
        std::string printed;
        char buf[256];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) printed.append(buf, n);
        EXPECT_EQ(pclose(p), 0) << printed;
        EXPECT_EQ(printed, c.expect);
    }
}

TEST_F(Page, TitleFieldWithALineFeedKeepsEveryValueInItsPlace) {
    RunSpec s = small(6);
    kx::gen::writerun((dir / "raw").string(), s);
    // Rewrite the title block with 40-character lines: the rows of 81 characters
    // then run across line feeds, so the experiment field holds one.
    std::string t = slurp((dir / "raw/000006").string());
    // The title block is cut out between its header line at a and the line of 80 F's at f, and
    // replaced.
    std::size_t a = t.find("       480         1"), f = t.find(std::string(80, 'F'));
    std::string title = "       960" + std::string(70, ' ') + "\n";
    // Each line is 40 characters before its line feed: "line3" plus 35 dots, or "line10" plus 34.
    for (int i = 0; i < 12; ++i) title += "line" + std::to_string(i) + std::string(40 - 5 - (i > 9), '.') + "\n";
    spit((dir / "raw/000006").string(), t.substr(0, a) + title + t.substr(f));
    run.Numor = 6;
    testing::internal::CaptureStdout();
    kx::readnumor(run, 0, (dir / "raw").string(), kxtest::realworld());
    out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(run.RunMap->isMatrix()) << out;
    EXPECT_NE(run.Header->Experiment.find('\n'), std::string::npos);
    // There are still 19 values after the line feed in the experiment, and the fields after it
    // keep their places.
    EXPECT_EQ(lines(slurp("replace.txt")).size(), 19u);
    EXPECT_EQ(shown("@DTR@"), "0");
    EXPECT_EQ(shown("@TRANSSCAT@"), "Scattering");
}

// Each case first proves that a whole installation gives a page, then breaks one file and reads
// another run. The installation's files are copied back at the end of each case, so the next case
// starts whole.
TEST_F(Page, SedFailuresAreReportedAndLeaveNoPage) {
    struct Case {
        const char* name;
        void (*breakit)();
        const char* says;
    } cases[] = {
        {"missing template", [] { std::remove("paramtbl.qtf"); }, "sed -f param.sed paramtbl.qtf ended with status "},
        {"missing escaping script", [] { std::remove("psescape.sed"); }, "sed -f psescape.sed ended with status "},
        {"broken escaping script", [] { spit("psescape.sed", "s/x/\n"); }, "sed -f psescape.sed ended with status "},
        {"missing placeholders", [] { std::remove("z38ed.ref"); }, "placeholder lines for 20 value lines"},
        {"placeholder missing a line", [] {
             std::string z = slurp("z38ed.ref");
             // Cuts the file at the last '@' before its last three characters, so the last
             // placeholder is left incomplete.
             spit("z38ed.ref", z.substr(0, z.rfind('@', z.size() - 3)));
         }, "placeholder lines for 20 value lines"},
        {"escaping that joins lines", [] { spit("psescape.sed", "N\ns/\\n/ /\n"); }, "value lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        readrun(small(1));
        ASSERT_NE(slurp("param1.qtf"), "");
        EXPECT_EQ(run.ParamFault, "");
        c.breakit();
        testing::internal::CaptureStderr();
        readrun(small(2));
        testing::internal::GetCapturedStderr();
        // The reason stays with the run, for its parameter page to say once.
        EXPECT_NE(run.ParamFault.find(c.says), std::string::npos) << run.ParamFault;
        // The reason is not printed at read time.
        EXPECT_EQ(out.find("no parameter page"), std::string::npos) << out;
        EXPECT_EQ(slurp("param1.qtf"), "");
        EXPECT_EQ(run.Header->TotalCounts, 30);  // the run itself is read
        for (const char* f : {"paramtbl.qtf", "z38ed.ref", "psescape.sed"})
            std::filesystem::copy_file(std::filesystem::path(KX_SOURCE_DIR) / "installation/work" / f, f,
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

// Either sed ended by a signal or with a status is worded as every failed
// command is, never as its raw wait status.
TEST_F(Page, SedEndedBySignalOrStatusIsWordedAsAnyFailedCommand) {
    struct Case {
        const char* what;
        const char* fails;  // the start of the command that fails
        int status;         // its wait status
        const char* says;
    } cases[] = {
        {"escaping killed", "sed -f psescape.sed ", 9, "sed -f psescape.sed ended by signal 9"},
        {"filling killed", "sed -f param.sed ", 9, "sed -f param.sed paramtbl.qtf ended by signal 9"},
        {"escaping exits", "sed -f psescape.sed ", 4 << 8, "sed -f psescape.sed ended with status 4"},
        {"filling exits", "sed -f param.sed ", 1 << 8, "sed -f param.sed paramtbl.qtf ended with status 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        readrun(small(1));
        ASSERT_NE(slurp("param1.qtf"), "");
        // Only naming and writing files stay real. The shell records every command, fakes the
        // status of the one that should fail, and runs the rest for real.
        kx::World env = kxtest::realsteps<&kx::World::readname, &kx::World::putfile>();
        std::vector<std::string> cmds;
        env.shell = [&](const kx::Text& cmd) {
            cmds.push_back(cmd);
            return cmd.rfind(c.fails, 0) == 0 ? c.status : kxtest::realworld().shell(cmd);
        };
        // fillparam returns the reason as text, worded as for any failed command.
        EXPECT_EQ(kx::fillparam(2, header(), env), c.says);
        EXPECT_EQ(cmds.back().rfind(c.fails, 0), 0u) << "nothing runs after the failed sed";
        EXPECT_EQ(slurp("param1.qtf"), "");
    }
}

}  // namespace
