// The run-file reader on generated files (every one reads back to what it was
// made from), on the format's own corner cases and on a table of broken files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/files.h"
#include "lib/realworld.h"
#include "gen/genrun.h"
#include "runfile/runfile.h"
#include "lib/pagescratch.h"

namespace {

using kx::Num;
using kx::gen::RunSpec;
using kxtest::slurp;
using kxtest::spit;

class Reader : public kxtest::PageScratch {
protected:
    kx::CurrentRun run;
    std::string out, err;

    std::string rawdir() const { return (dir / "raw").string(); }

    void read(long numor, int V = 0, std::string d = "") {
        run.Numor = numor;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        kx::readnumor(run, V, d.empty() ? rawdir() : d, kxtest::realworld());
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }
    bool good() const { return run.RunMap && run.RunMap->isMatrix(); }

    static void sameheader(const kx::RunHeader& a, const kx::RunHeader& b) {
        EXPECT_EQ(a.User, b.User);
        EXPECT_EQ(a.Date, b.Date);
        EXPECT_EQ(a.Experiment, b.Experiment);
        EXPECT_EQ(a.Sample, b.Sample);
        for (auto [x, y] : {std::pair{a.Cha, b.Cha}, {a.BeamStop[0], b.BeamStop[0]},
                            {a.BeamStop[1], b.BeamStop[1]}, {a.Lambda, b.Lambda}, {a.Det, b.Det},
                            {a.Dtr, b.Dtr}, {a.Col, b.Col}, {a.Atten, b.Atten},
                            {a.MonCounts, b.MonCounts}, {a.TotalCounts, b.TotalCounts},
                            {a.RunTime, b.RunTime}})
            EXPECT_NEAR(x, y, 1e-8 * std::max(1.0, std::fabs(y)));
    }
};

RunSpec spec(long numor, Num map) {
    RunSpec s;
    s.Numor = numor;
    s.Map = std::move(map);
    s.Header.TotalCounts = kx::gen::total(s.Map);
    return s;
}

TEST_F(Reader, GeneratedRunsReadBackToWhatTheyWereMadeFrom) {
    std::vector<RunSpec> specs;
    specs.push_back(spec(5, kx::gen::counts(kx::gen::flatmap(3, 5, 7))));
    specs.push_back(spec(1234, kx::gen::counts(kx::gen::gaussmap(64, 64, 3.5, -2, 2.5, 5000, 3))));
    specs.push_back(spec(999999, kx::gen::poisson(kx::gen::isomap(128, 128, 0, 0, 800, 12, 5, 2), 7)));
    specs.push_back(spec(0, kx::gen::counts(kx::gen::gaussmap(17, 40, -6, 4, 3, 900, 1))));
    {
        RunSpec& s = specs.emplace_back(spec(42, Num::matrix(2, 3, {-4, 0, 123456, 9, 1, 2}, kx::Elt::Int)));
        s.Header.User = "ten chars!";
        s.Header.Experiment = std::string(39, 'e');
        s.Header.Sample = "sample (12) \\ & ? x";
        s.Header.Date = "01-Jan-99";
        s.Header.BeamStop = {-50, 0};
        s.Header.Lambda = 4.5678;
        s.Header.Det = 17.6;
        s.Header.Dtr = 300.5;
        s.Header.Atten = 266.2;
        s.Header.RunTime = 59.96;
        s.Header.MonCounts = 2.5;
    }
    for (const RunSpec& s : specs) {
        SCOPED_TRACE(s.Numor);
        ASSERT_NE(kx::gen::writerun(rawdir(), s), "");
        read(s.Numor);
        ASSERT_TRUE(good()) << out << err;
        EXPECT_EQ(out, "");
        EXPECT_EQ(run.RunMap->shape, s.Map.shape);  // rows stay rows on a non-square map
        EXPECT_EQ(run.RunMap->type, kx::Elt::Int);
        EXPECT_EQ(run.RunMap->v, s.Map.v);
        ASSERT_TRUE(run.Header);
        sameheader(*run.Header, s.Header);
        EXPECT_NEAR(run.Header->CountRate, s.Header.TotalCounts / s.Header.RunTime, 1e-6);
    }
    EXPECT_EQ(run.Header->TransScat, "Transmission");
}

TEST_F(Reader, RunTypeAndDerivedValues) {
    struct Case {
        double x, y;
        const char* type;
    } cases[] = {{-50, 0, "Transmission"}, {12.5, 50, "Transmission"},
                 {49.99, -49.99, "Scattering"}, {0, 0, "Scattering"}};
    for (const auto& c : cases) {
        RunSpec s = spec(7, kx::gen::counts(kx::gen::flatmap(4, 4, 1)));
        s.Header.BeamStop = {c.x, c.y};
        s.Header.RunTime = 60;
        s.Header.TotalCounts = 3000;
        s.Header.MonCounts = 2.5;
        s.Header.Atten = 2;
        kx::gen::writerun(rawdir(), s);
        read(7);
        ASSERT_TRUE(good());
        EXPECT_EQ(run.Header->TransScat, c.type) << c.x << "," << c.y;
        EXPECT_EQ(run.Header->BeamStop[0], c.x);
        EXPECT_EQ(run.Header->BeamStop[1], c.y);
        EXPECT_EQ(run.Header->RunTime, 60);
        EXPECT_EQ(run.Header->TotalCounts, 3000);
        EXPECT_EQ(run.Header->MonCounts, 2.5);
        EXPECT_EQ(run.Header->CountRate, 50);
        EXPECT_EQ(run.Header->Atten, 2);
    }
}

TEST_F(Reader, ZeroCountingTimeGivesNoRateButTheRunIsRead) {
    RunSpec s = spec(11, kx::gen::counts(kx::gen::flatmap(2, 2, 5)));
    s.Header.RunTime = 0;
    kx::gen::writerun(rawdir(), s);
    read(11);
    ASSERT_TRUE(good());
    EXPECT_EQ(run.Header->CountRate, 0);
    EXPECT_NE(out.find("counting time 0"), std::string::npos) << out;
}

TEST_F(Reader, FileNameAndTrace) {
    RunSpec s = spec(5, kx::gen::counts(kx::gen::flatmap(2, 2, 1)));
    kx::gen::writerun(rawdir(), s);
    read(5, 0, rawdir() + "/");  // a directory that ends in "/" gets no second one
    EXPECT_TRUE(good());
    std::string d = rawdir();
    read(5, 1, d);
    EXPECT_TRUE(good());
    EXPECT_NE(out.find("Numor 000005 found " + std::to_string(kx::gen::runfiletext(s).size()) +
                       " bytes"), std::string::npos) << out;
    EXPECT_EQ(d, rawdir());

    read(123, 1);
    EXPECT_FALSE(good());
    EXPECT_TRUE(run.RunMap->empty());
    EXPECT_NE(out.find("Numor 000123 found 0 bytes"), std::string::npos) << out;
    EXPECT_NE(err, "");  // the missing-file notice
}

// The format's own cases, on hand-edited generated text.
class Format : public Reader {
protected:
    RunSpec s = spec(9, Num::matrix(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, kx::Elt::Int));
    std::string text = kx::gen::runfiletext(s);

    void readtext(const std::string& t) {
        spit(rawdir() + "/000009", t);
        read(9);
    }
    // The text from the map's count line on, replaced.
    std::string withmap(const std::string& countline_and_numbers) {
        std::size_t h = text.rfind(std::string(80, 'I') + "\n");
        return text.substr(0, h + 81) + countline_and_numbers;
    }
};

TEST_F(Format, HeaderLinesThatAreNot) {
    struct Case {
        const char* name;
        std::string first;
    } cases[] = {
        {"79 letters and a blank", std::string(79, 'R') + " "},
        {"mixed letters", std::string(40, 'R') + std::string(40, 'S')},
        {"empty line", ""},
        {"another letter", std::string(80, 'X')},
    };
    const std::string named = " ... readnumor: numor 000009 not read: " + rawdir() + "/000009 is not a whole run file\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        readtext(c.first + text.substr(text.find('\n')));
        EXPECT_FALSE(good());
        EXPECT_EQ(out, "... data file possibly corrupt or unknown format :\n"
                       "... line       1 does not appear to be a header line.\n" + named);
    }
    // A header line ending in a carriage return is no header line either, and the report names it.
    readtext(std::string(80, 'R') + "\r" + text.substr(text.find('\n')));
    EXPECT_FALSE(good());
    EXPECT_EQ(out, "... data file possibly corrupt or unknown format :\n"
                   "... line       1 does not appear to be a header line: it ends in a carriage return"
                   " (CRLF line ends, where a line feed alone ends a line).\n" + named);
    // So is a whole file with CRLF line ends.
    std::string crlf;
    for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    readtext(crlf);
    EXPECT_FALSE(good());
    EXPECT_NE(out.find("line       1 does not appear to be a header line: it ends in a carriage return"), std::string::npos) << out;
}

TEST_F(Format, CountedBlocksAndTheirExtraLines) {
    // The generator writes the title block with one extra line; with the extra
    // count removed the title would start one line early.
    ASSERT_NE(text.find("       480         1"), std::string::npos);
    readtext(text);
    ASSERT_TRUE(good()) << out;
    EXPECT_EQ(run.Header->User, "tester");

    // An F block's signs: 1.5E+02 -2.5E-03 +7 as items 1, 2 and 3.
    std::size_t f = text.find(std::string(80, 'F') + "\n");
    std::size_t d = text.find('\n', f + 81) + 1;  // first data line
    std::string t = text, line = "-2.5E-03 +7 1.5E+02 +7 1.5E+02";
    t.replace(d, 80, line + std::string(80 - line.size(), ' '));
    readtext(t);
    ASSERT_TRUE(good()) << out;
    EXPECT_DOUBLE_EQ(run.Header->RunTime, -2.5e-5);  // item 1 / 100
    EXPECT_DOUBLE_EQ(run.Header->TotalCounts, 7);    // item 4
    EXPECT_DOUBLE_EQ(run.Header->MonCounts, 0.15);   // item 5 / 1000
}

TEST_F(Format, TitleOfOneLineRepeats) {
    std::size_t a = text.find("       480         1");
    std::size_t end = text.find(std::string(80, 'F'));
    std::string line = "abcdefghijUSERNAME-EXPERIMENT" + std::string(51, ' ');
    std::string t = text.substr(0, a) + std::string("        80") + std::string(70, ' ') + "\n" +
                    line + "\n" + text.substr(end);
    readtext(t);
    ASSERT_TRUE(good()) << out;
    EXPECT_EQ(run.Header->User, "abcdefghij");
    EXPECT_EQ(run.Header->Date, "abcdefghij");  // row 2 repeats row 1
    EXPECT_EQ(run.Header->Experiment, "USERNAME-EXPERIMENT");
}

TEST_F(Format, CountMapNumbers) {
    struct Case {
        const char* name;
        std::string map;
        std::vector<double> values;
    } cases[] = {
        {"line feeds are blanks", "12\n1 2 3\n4 5 6 7 8\n9\n10 11 12\n",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        // The count line is not read: the shape decides how many numbers make the map.
        {"count line of another meaning", "999999999 7\n1 2 3 4 5 6 7 8 9 10 11 12\n",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"count line below the shape", "5\n1 2 3 4 5 6 7 8 9 10 11 12\n", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"no count line number", "\n1 2 3 4 5 6 7 8 9 10 11 12\n", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"reals, exponents and minus signs", "12\n1.5 2e1 _3 -4 .ng5 6 7 8 9 10 11 12.99\n",
         {1, 20, -3, -4, -5, 6, 7, 8, 9, 10, 11, 12}},
        {"tabs before numbers", "12\n\t1 2 3 4 5 6 7 8 9 10 11 12\n", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"letters after the map are not read", "12\n1 2 3 4 5 6 7 8 9 10 11 12\nend of run\n",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"surplus ignored", "14\n1 2 3 4 5 6 7 8 9 10 11 12 13 14\n",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"rounded down", "12\n12.7 3.9 -0.5 -7 0 0 0 0 0 0 0 1\n",
         {12, 3, -1, -7, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"after the last line feed", "12\n1 2 3 4 5 6 7 8 9 10 11\n12",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"largest counts and long leading zeros",
         "12\n2147483647 _2147483647 -2147483647 0000000000000000000000012 -0 0 0 0 0 0 0 1\n",
         {2147483647, -2147483647, -2147483647, 12, 0, 0, 0, 0, 0, 0, 0, 1}},
        // The smallest 32-bit integer, plain, with the other minus, as a real and rounded down to.
        {"smallest counts", "12\n-2147483648 _2147483648 -2147483648.0 -2147483647.5 -2147483648\n1 2 3 4 5 6 7\n",
         {-2147483648.0, -2147483648.0, -2147483648.0, -2147483648.0, -2147483648.0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        readtext(withmap(c.map));
        ASSERT_TRUE(good()) << out;
        EXPECT_EQ(run.RunMap->shape, (std::vector<std::size_t>{3, 4}));
        EXPECT_EQ(run.RunMap->v, c.values);
    }
}

// A count-map token with characters after its number gives that number and
// one notice naming the first character left; the run is read.
TEST_F(Format, CountMapTokensWithCharactersAfterTheirNumber) {
    struct Case {
        const char* name;
        std::string token;  // stands as the map's 5th number
        double value;
        int code;  // of the character named in the notice
    } cases[] = {
        {"letter after an integer", "12x", 12, 'x'},
        {"letter after a negative integer", "-4x", -4, 'x'},
        {"underscore minus and letters", "_3abc", -3, 'a'},
        {"second point", "1.9.9", 1, '.'},
        {"comma between digits", "1,2", 1, ','},
        {"tab between digits", "1\t2", 1, '\t'},
        {"carriage return at the line end", "7\r", 7, '\r'},
        {"real with an exponent, then a letter", "12.7e1x", 127, 'x'},
        {"negative real, then a comma", "-0.5,", -1, ','},
        {"plus sign after the digits", "5+", 5, '+'},
        {"digits beyond 18, then a letter", "0000000000000000000009q", 9, 'q'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The token at the end of a line, so that a line feed follows it.
        readtext(withmap("12\n1 2 3 4 " + c.token + "\n6 7 8 9 10 11 12\n"));
        ASSERT_TRUE(good()) << out;
        EXPECT_EQ(out, "");
        EXPECT_EQ(run.RunMap->v, (std::vector<double>{1, 2, 3, 4, c.value, 6, 7, 8, 9, 10, 11, 12}));
        char notice[64];
        std::snprintf(notice, sizeof notice, "\n[execute] domain error, character %d[%c]\n", c.code, c.code);
        EXPECT_EQ(err, notice);
    }
    // One notice a token; every number of the map is read on.
    readtext(withmap("12\n1x 2 3,3 4\r\n5 6 7 8 9 10 11 12abc\n"));
    ASSERT_TRUE(good()) << out;
    EXPECT_EQ(run.RunMap->v, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(err, "\n[execute] domain error, character 120[x]\n\n[execute] domain error, character 44[,]\n"
                   "\n[execute] domain error, character 13[\r]\n\n[execute] domain error, character 97[a]\n");
    // A map whose lines end in CRLF (its header blocks not) is read the same way,
    // while a whole file with CRLF line ends stays refused at its first line.
    std::string crlfmap = "12\r\n1 2 3 4\r\n5 6 7 8\r\n9 10 11 12\r\n";
    readtext(withmap(crlfmap));
    ASSERT_TRUE(good()) << out;
    EXPECT_EQ(run.RunMap->v, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // Short of its shape even with characters after its numbers: still being written.
    readtext(withmap("12\n1x 2 3 4 5\r\n"));
    EXPECT_FALSE(good());
    EXPECT_NE(out.find("3 x 4 = 12 numbers that holds only 5: the file is incomplete."), std::string::npos) << out;
}

// Each broken file is reported and skipped: the map is empty and the header
// and the parameter page stay those of the run read before.
TEST_F(Format, BrokenFilesAreReportedAndSkipped) {
    auto blockat = [&](char letter, int nth) {
        std::size_t p = 0;
        for (int i = 0; i < nth; ++i) p = text.find(std::string(80, letter) + "\n", p) + (i + 1 < nth ? 1 : 0);
        return p;
    };
    std::size_t ints = blockat('I', 1), param = blockat('F', 1), six = blockat('I', 2);
    std::size_t seven = blockat('S', 1), map = text.rfind(std::string(80, 'I') + "\n");
    auto countline = [&](std::size_t block, const std::string& line) {
        std::string t = text;
        t.replace(block + 81, 80, line + std::string(80 - line.size(), ' '));
        return t;
    };
    auto shape = [&](const std::string& rows, const std::string& cols) {
        std::string t = text;
        std::size_t l1 = ints + 81 + 81, l5 = l1 + 4 * 81;
        t.replace(l1 + 40, 8, std::string(8 - rows.size(), ' ') + rows);
        t.replace(l5 + 48, 8, std::string(8 - cols.size(), ' ') + cols);
        return t;
    };
    struct Case {
        const char* name;
        std::string text;
        std::string says;
    } cases[] = {
        {"ends with block 6", text.substr(0, seven), "does not appear to be a header line."},
        {"no count map block", text.substr(0, map), "holds no number"},
        {"header line is the last line", text.substr(0, ints + 81), "without its count line"},
        {"count line without a number", countline(ints, ""), "holds no count"},
        {"negative count", countline(param, "-80"), "not usable"},
        {"huge count", countline(six, "1E30"), "beyond the end of the file"},
        {"huge extra count", countline(six, "20 1E11"), "beyond the end of the file"},
        {"integer block of text", [&] { std::string t = text; t.replace(ints, 80, std::string(80, 'A')); return t; }(),
         "where numbers are expected"},
        {"real block too short", [&] {
             std::string t = countline(param, "20");
             return t.substr(0, param + 2 * 81 + 4 * 81) + t.substr(six);
         }(), "fewer than 66 values"},
        {"zero rows", shape("0", "4"), "map shape"},
        {"negative columns", shape("3", "-4"), "map shape"},
        {"shape that overflows", shape("99999999", "99999999"), "map shape"},
        {"map without numbers", withmap("12\n"), "holds no number"},
        {"map still being written", withmap("12\n1 2 3 4 5\n"), "3 x 4 = 12 numbers that holds only 5: the file is incomplete."},
        {"map still being written, count line of another meaning", withmap("3\n1 2 3 4 5 6 7 8 9 10 11\n"),
         "holds only 11: the file is incomplete."},
        {"letters in the map", withmap("12\n1 2 3 4\n5 6 x7 8\n"),
         [&] {
             char at[64];
             std::snprintf(at, sizeof at, "line %7ld holds something that is no number: x7",
                           long(1 + std::count(text.begin(), text.begin() + long(map), '\n') + 3));
             return std::string(at);
         }()},
        {"a word in the map", withmap("12\n1 2 3 4 counts\n"), "holds something that is no number: counts"},
        {"a token with no digit before its letters", withmap("12\n1 2 3 4 5 6 7 8 9 10 11 -x\n"),
         "holds something that is no number: -x"},
        {"count too large", withmap("12\n1 2 3 4 5 6 7 8 9 10 11 1E11\n"), "too large"},
        {"plain count one past the largest", withmap("12\n1 2 3 4 5 6 7 8 9 10 11 2147483648\n"),
         "count too large to hold: 2.147484e+09."},
        {"negative plain count one past the smallest", withmap("12\n1 2 -2147483649 4 5 6 7 8 9 10 11 12\n"),
         "count too large to hold: -2.147484e+09."},
        {"other minus, one past the smallest", withmap("12\n1 2 _2147483649 4 5 6 7 8 9 10 11 12\n"),
         "count too large to hold: -2.147484e+09."},
        {"real that rounds down past the smallest", withmap("12\n1 2 -2147483648.5 4 5 6 7 8 9 10 11 12\n"),
         "count too large to hold: -2.147484e+09."},
        {"plain count past 32 bits", withmap("12\n1 2 3 4 5 6 7 8 9 10 11 _99999999999\n"),
         "count too large to hold: -1e+11."},
        {"real item too large", [&] { std::string t = text; t.replace(text.find('\n', param + 81) + 1, 16, "         1E+999 "); return t; }(),
         "too large to read"},
    };
    // A good run first: its header and page must survive every broken one.
    RunSpec first = spec(8, kx::gen::counts(kx::gen::flatmap(2, 2, 3)));
    first.Header.User = "first";
    kx::gen::writerun(rawdir(), first);
    read(8);
    ASSERT_TRUE(good()) << out;
    std::string page = slurp("param1.qtf");
    ASSERT_NE(page.find("first"), std::string::npos);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        readtext(c.text);
        EXPECT_FALSE(good());
        ASSERT_TRUE(run.RunMap);
        EXPECT_TRUE(run.RunMap->empty());
        EXPECT_EQ(out.rfind("... data file possibly corrupt or unknown format :\n... line ", 0), 0u) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(run.Header->User, "first");
        EXPECT_EQ(slurp("param1.qtf"), page);
    }
}

TEST_F(Format, ReportedLineNumbers) {
    std::size_t seven = text.find(std::string(80, 'S') + "\n");
    long line = 1 + long(std::count(text.begin(), text.begin() + long(seven), '\n'));
    readtext(text.substr(0, seven));
    char expect[128];
    std::snprintf(expect, sizeof expect, "... line %7ld does not appear to be a header line.\n", line);
    EXPECT_NE(out.find(expect), std::string::npos) << out;
}

// A file still being written reads as bad at every length short of its last number.
TEST_F(Format, EveryShortenedFileIsBad) {
    std::size_t last = text.find_last_not_of(" \n");
    last = text.find_last_of(" \n", last) + 1;  // where the last number starts
    for (std::size_t n = 1; n <= last; n += (n > last - 200 ? 1 : 13)) {
        readtext(text.substr(0, n));
        EXPECT_FALSE(good()) << "first " << n << " bytes read as a good run";
    }
    readtext(text);
    EXPECT_TRUE(good());
}

TEST_F(Reader, MissingEmptyAndRefusedRuns) {
    RunSpec s = spec(3, kx::gen::counts(kx::gen::flatmap(2, 3, 4)));
    s.Header.User = "keep me";
    kx::gen::writerun(rawdir(), s);
    read(3);
    ASSERT_TRUE(good());
    std::string page = slurp("param1.qtf");

    spit(rawdir() + "/000004", "");
    struct Case {
        const char* name;
        long numor;
        const char* says;
    } cases[] = {{"missing", 2, ""}, {"empty", 4, ""},
                 {"beyond six digits", 1000003, "outside 0 to 999999"},
                 {"negative", -3, "outside 0 to 999999"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        read(c.numor);
        EXPECT_FALSE(good());
        EXPECT_TRUE(run.RunMap->empty());
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(run.Header->User, "keep me");
        EXPECT_EQ(slurp("param1.qtf"), page);
    }
    run.Numor.reset();
    run.RunMap.reset();
    testing::internal::CaptureStderr();
    kx::readnumor(run, 0, rawdir(), kxtest::realworld());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("undefined value (Numor) used"), std::string::npos);
    EXPECT_TRUE(run.RunMap && run.RunMap->empty());
}

TEST_F(Reader, GeneratorProgramWritesReadableRuns) {
    std::string cmd = "kxgenrun --numor 77 --dir '" + rawdir() +
                      "' --rows 5 --cols 9 --model gauss --centre 1,0 --sigma 0.8 --peak 400"
                      " --level 2 --noise 3 --user alice --sample 'lysozyme 5' --experiment 'run 7'"
                      " --date 02-Feb-27 --lambda 8 --det 2.5 --dtr 40 --beamstop 60,1 --time 30"
                      " --mon 12.5 --atten 266.2 --col 8 --cha 2";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    read(77);
    ASSERT_TRUE(good()) << out;
    EXPECT_EQ(run.RunMap->shape, (std::vector<std::size_t>{5, 9}));
    const kx::RunHeader& h = *run.Header;
    EXPECT_EQ(h.User, "alice");
    EXPECT_EQ(h.Sample, "lysozyme 5");
    EXPECT_EQ(h.Experiment, "run 7");
    EXPECT_EQ(h.Date, "02-Feb-27");
    EXPECT_EQ(h.TransScat, "Transmission");
    EXPECT_DOUBLE_EQ(h.Dtr, 40);
    EXPECT_DOUBLE_EQ(h.RunTime, 30);
    EXPECT_DOUBLE_EQ(h.MonCounts, 12.5);
    EXPECT_DOUBLE_EQ(h.Atten, 266.2);
    double sum = 0;
    for (double x : run.RunMap->v) sum += x;
    EXPECT_DOUBLE_EQ(h.TotalCounts, sum);
    // The peak lies at the chosen centre: row 2 (y = 0), column 5 (x = 1), from 0.
    std::size_t best = 0;
    for (std::size_t k = 0; k < run.RunMap->size(); ++k)
        if (run.RunMap->v[k] > run.RunMap->v[best]) best = k;
    EXPECT_EQ(best, 2u * 9 + 5);

    cmd = "kxgenrun --numor 78 --dir '" + rawdir() + "' --rows 8 --cols 8 --truncate 3000";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    read(78);
    EXPECT_FALSE(good());
    EXPECT_NE(std::system("kxgenrun --rows x 2>/dev/null"), 0);
}

}  // namespace

// A file read in pieces of any size gives what the whole file gives: the same
// map, header, messages and notices, whatever piece ends inside a token, a
// line or a block. The pieces come from a world whose reads give at most k
// bytes at a time.
class Pieces : public Format {
protected:
    // readnumor with reads of at most k bytes (0: the real world).
    void readinpieces(const std::string& t, std::size_t k) {
        spit(rawdir() + "/000009", t);
        kx::World env = kxtest::realsteps<&kx::World::readname, &kx::World::openread, &kx::World::putfile,
                                          &kx::World::shell>();
        if (k > 0)
            env.openread = [k](const kx::Text& name, kx::Text& refused) {
                kx::PieceReader r = kx::openpieces(name, refused);
                if (r.read)
                    r.read = [k, real = r.read](char* buf, std::size_t n, kx::Text& why) {
                        return real(buf, std::min(n, k), why);
                    };
                return r;
            };
        run.Numor = 9;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        kx::readnumor(run, 1, rawdir(), env);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }
};

TEST_F(Pieces, AnyPieceSizeReadsAsTheWholeFile) {
    RunSpec big = spec(9, kx::gen::poisson(kx::gen::isomap(40, 33, 1, -2, 900, 6, 3, 1), 5));
    const std::string bigtext = kx::gen::runfiletext(big);
    const std::string texts[] = {
        bigtext,
        withmap("12\n1x 2 3,3 4\r\n5 6 7 8 9 10 11 12abc\n"),
        withmap("12\n-1 2.5 _3 .ng4 5e1 6 7 8 9 10 11 1E11\n"),  // a count too large
        withmap("12\n1 2 3 4\n5 6 x7 8\n"),                       // no number: its line named
        withmap("12\n1 2 3 4 5\n"),                               // still being written
        text.substr(0, text.find(std::string(80, 'S') + "\n")),   // ends before block 7
        text.substr(0, text.rfind(std::string(80, 'I') + "\n") + 81),  // the map header's count line missing
    };
    for (const std::string& t : texts) {
        readinpieces(t, 0);
        const bool wasgood = good();
        const std::vector<double> map = run.RunMap->v;
        const std::string wholeout = out, wholeerr = err;
        const std::string user = run.Header ? run.Header->User : "";
        for (std::size_t k : {1, 2, 3, 7, 80, 81, 4096}) {
            SCOPED_TRACE("pieces of " + std::to_string(k) + " bytes, text of " + std::to_string(t.size()));
            run = kx::CurrentRun();
            readinpieces(t, k);
            EXPECT_EQ(good(), wasgood);
            EXPECT_EQ(run.RunMap->v, map);
            EXPECT_EQ(out, wholeout);
            EXPECT_EQ(err, wholeerr);
            if (wasgood) {
                EXPECT_EQ(run.Header->User, user);
            }
        }
    }
    readinpieces(bigtext, 1);
    ASSERT_TRUE(good()) << out;
    EXPECT_EQ(run.RunMap->v, big.Map.v);
    EXPECT_EQ(run.RunMap->shape, big.Map.shape);
}

// A read that fails part-way is said with its reason, as a file refused when
// opened is: no map, the run before kept.
TEST_F(Pieces, AReadThatFailsPartWayIsSaid) {
    RunSpec first = spec(8, kx::gen::counts(kx::gen::flatmap(2, 2, 3)));
    first.Header.User = "first";
    kx::gen::writerun(rawdir(), first);
    read(8);
    ASSERT_TRUE(good());
    const std::string page = slurp("param1.qtf");
    spit(rawdir() + "/000009", text);
    // At the first read, in the header blocks, and before the map's last number.
    for (std::size_t failat : {std::size_t(0), std::size_t(100), text.rfind("11")}) {
        SCOPED_TRACE(failat);
        kx::World env = kxtest::realsteps<&kx::World::readname, &kx::World::openread, &kx::World::putfile,
                                          &kx::World::shell>();
        env.openread = [failat](const kx::Text& name, kx::Text& refused) {
            kx::PieceReader r = kx::openpieces(name, refused);
            auto given = std::make_shared<std::size_t>(0);
            r.read = [failat, given, real = r.read](char* buf, std::size_t n, kx::Text& why) -> long {
                if (*given >= failat) {
                    why = "cannot be read: Input/output error";
                    return -1;
                }
                const long got = real(buf, std::min(n, failat - *given), why);
                if (got > 0) *given += std::size_t(got);
                return got;
            };
            return r;
        };
        run.Numor = 9;
        testing::internal::CaptureStdout();
        kx::readnumor(run, 0, rawdir(), env);
        out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(good());
        EXPECT_EQ(out, " ... readnumor: numor 000009 not read: " + rawdir() +
                           "/000009 cannot be read: Input/output error\n");
        EXPECT_EQ(run.Header->User, "first");
        EXPECT_EQ(slurp("param1.qtf"), page);
    }
}

// The window over a run file is sized from the file: a small file gets a
// window of its own size, a large one two pieces of 1 MiB at most, one that
// grows while it is read room for what it grew by. The window stays from run
// to run: a smaller run after a large one reads in the same storage.
TEST_F(Pieces, TheWindowIsSizedFromTheFile) {
    const std::size_t TwoPieces = std::size_t(2) << 20;
    RunSpec big = spec(9, kx::gen::poisson(kx::gen::isomap(40, 33, 1, -2, 900, 6, 3, 1), 5));
    const std::string small = kx::gen::runfiletext(big);
    RunSpec large = spec(9, kx::gen::counts(kx::gen::flatmap(800, 800, 1234567)));
    const std::string largetext = kx::gen::runfiletext(large);
    ASSERT_GT(largetext.size(), 2 * TwoPieces);
    // readnumor over t, the file's size when opened told as told.
    auto readtold = [&](const std::string& t, std::size_t told) {
        spit(rawdir() + "/000009", t);
        kx::World env = kxtest::realsteps<&kx::World::readname, &kx::World::openread, &kx::World::putfile,
                                          &kx::World::shell>();
        env.openread = [told](const kx::Text& name, kx::Text& refused) {
            kx::PieceReader r = kx::openpieces(name, refused);
            r.size = told;
            return r;
        };
        run.Numor = 9;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        kx::readnumor(run, 0, rawdir(), env);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    };
    struct Case {
        const char* name;
        std::string text;
        std::size_t told;  // its size when opened
        bool good;
        std::size_t most;  // bytes of the window
    } cases[] = {
        {"one byte", "R", 1, false, 3},
        {"a small run", small, small.size(), true, small.size() + 2},
        {"a small run that grew to three times its size while read", small, small.size() / 3, true,
         2 * small.size() + 2},
        {"a file that was empty when opened", small, 0, true, 2 * small.size() + 2},
        {"a run larger than two pieces", largetext, largetext.size(), true, TwoPieces + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run = kx::CurrentRun();
        readtold(c.text, c.told);
        EXPECT_EQ(good(), c.good) << out;
        EXPECT_LE(run.Window.size(), c.most);
    }
    // After the large run, the small one reads in its window as it is.
    const char* storage = run.Window.data();
    const std::size_t size = run.Window.size();
    readtold(small, small.size());
    ASSERT_TRUE(good()) << out;
    EXPECT_EQ(run.RunMap->v, big.Map.v);
    EXPECT_EQ(run.Window.data(), storage);
    EXPECT_EQ(run.Window.size(), size);
}
