// Run number text and numor lists: ranges, separators, table items, the newest file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "lib/realworld.h"
#include "params/vartbl.h"
#include "runfile/runfile.h"
#include "lib/pagescratch.h"

namespace {

using kx::Num;

// The cases check both ends of the range numorvalid accepts, 0 and 999999, and values just past it
// on each side, including one far too large.
TEST(Numortext, SixDigitsWithLeadingZeros) {
    EXPECT_EQ(kx::numortext(0), "000000");
    EXPECT_EQ(kx::numortext(5), "000005");
    EXPECT_EQ(kx::numortext(1234), "001234");
    EXPECT_EQ(kx::numortext(999999), "999999");
    for (double n : {-1.0, 1000000.0, 1e12, -5.0}) EXPECT_FALSE(kx::numorvalid(n)) << n;
    for (double n : {0.0, 1.0, 999999.0}) EXPECT_TRUE(kx::numorvalid(n)) << n;
}

// Each test starts with eleven files 001230 to 001240 in the raw directory and a table whose items
// hold two numbers, plain text, nothing, three numbers, a dashed range written as text, and a
// seven-digit number.
class Numorlist : public kxtest::PageScratch {
protected:
    kx::VarTbl t;
    kx::InstrSetup setup;

    void SetUp() override {
        PageScratch::SetUp();
        setup.Path = (dir / "raw").string() + "/";
        for (int n = 1230; n <= 1240; ++n) {
            std::string f = setup.Path + kx::numortext(n);
            kxtest::spit(f, "x\n");
            // Times of 1000000 + n make every file newer than the one before, so the newest-file
            // lookup has one clear answer.
            utimbuf times{1000000 + n, 1000000 + n};  // 001240 is the newest
            utime(f.c_str(), &times);
        }
        kx::tbl(t, 0, "Runs = 100 102\nPrinter = st600\nBlank =   \nWide = 100 105 110\n"
                      "Dashed = 100-110\nHuge = 1000000\n", kxtest::realworld());
    }
    // Calls numorlist with no earlier runs and keeps whatever it printed, since its reports go to
    // standard output; the result must be a vector even when it is empty.
    std::vector<double> runs(const std::string& list, std::string* out = nullptr) {
        testing::internal::CaptureStdout();
        Num r = kx::numorlist(Num::emptyvec(), list, t, setup, kxtest::realworld());
        std::string printed = testing::internal::GetCapturedStdout();
        if (out) *out = printed;
        EXPECT_EQ(r.rank(), 1);
        return r.v;
    }
};

// The cases show that '-' and '.' both make a range, so "5.5" is the range 5 to 5. A range counts
// down when its ends are reversed, and a chain of ends spans from the first to the last. An item's
// numbers are read the same way, an empty item adds nothing, a repeated run stays twice, and an
// empty or blank list gives the newest file.
TEST_F(Numorlist, WordsRangesAndItems) {
    struct Case {
        const char* list;
        std::vector<double> runs;
    } cases[] = {
        {"1234", {1234}},
        {"1234-1236", {1234, 1235, 1236}},
        {"1234.1236", {1234, 1235, 1236}},
        {"1236-1234", {1236, 1235, 1234}},
        {"1234,1236", {1234, 1236}},
        {"1,2,,3", {1, 2, 3}},
        {"  7  ", {7}},
        {"5.5", {5}},
        {"10-8", {10, 9, 8}},
        {"8-8", {8}},
        {"5 6 7", {5, 6, 7}},
        {"-5", {5}},
        {"100-105-110", {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110}},
        {"Wide", {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110}},
        {"Runs 7", {100, 101, 102, 7}},
        {"Blank 3", {3}},
        {"7 7", {7, 7}},
        {"", {1240}},
        {"   ", {1240}},
    };
    for (const auto& c : cases) EXPECT_EQ(runs(c.list), c.runs) << "list '" << c.list << "'";
}

TEST_F(Numorlist, OldRunsComeFirst) {
    // The earlier runs keep their place in front of the new ones, and the result stays a flat
    // vector of three.
    Num old = Num::vector({1, 2}, kx::Elt::Int);
    testing::internal::CaptureStdout();
    Num r = kx::numorlist(old, "9", t, setup, kxtest::realworld());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.v, (std::vector<double>{1, 2, 9}));
    EXPECT_EQ(r.shape, (std::vector<std::size_t>{3}));
}

TEST_F(Numorlist, BadWordsAreReportedAndTheOthersCount) {
    std::string out;
    // An unknown word is reported with its name and dropped, and the words around it still count.
    EXPECT_EQ(runs("abc 3", &out), (std::vector<double>{3}));
    EXPECT_NE(out.find("abc"), std::string::npos) << out;
    EXPECT_NE(out.find("not found"), std::string::npos) << out;

    // An item that is no number gives run 0, as the users know it; "-" inside a value is no number.
    for (const char* item : {"Printer", "Dashed"}) {
        EXPECT_EQ(runs(item, &out), (std::vector<double>{0})) << item;
        EXPECT_NE(out.find(" ... variable is not a number : "), std::string::npos) << out;
    }
    // The report also quotes the item's text value, here the printer name.
    EXPECT_NE(runs("Printer", &out).size(), 0u);
    EXPECT_NE(out.find("st600"), std::string::npos) << out;
}

// '_' reads as a minus sign, shown as "-5". A range with any end past six digits is dropped whole,
// so only the 4 survives. Exponents are shown expanded, and a fraction is refused with its own
// wording.
TEST_F(Numorlist, RunNumbersBeyondSixDigitsAreRefused) {
    struct Case {
        const char* list;
        std::vector<double> runs;
        const char* shown;
    } cases[] = {
        {"1000000", {}, "1000000"},
        {"_5 6", {6}, "-5"},
        {"999998-1000001 4", {4}, "1000001"},
        {"Huge", {}, "1000000"},
        {"1E7", {}, "10000000"},
        // An exponent can make a fraction, which names no run either.
        {"1E_2 7", {7}, "0.01 is not a whole number: ignored"},
        {"2 25E_2", {2}, "0.25 is not a whole number"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(runs(c.list, &out), c.runs) << c.list;
        EXPECT_NE(out.find(" ... numorlist: run number "), std::string::npos) << out;
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    }
}

// An empty directory has no newest file and gives an empty list. A path holding blanks, a
// semicolon and a quote must still be searched as one directory.
TEST_F(Numorlist, NewestEntryOfAnEmptyOrOddDirectory) {
    setup.Path = (dir / "empty").string();
    std::filesystem::create_directory(setup.Path);
    EXPECT_TRUE(runs("").empty());
    // A directory name with shell characters is still one directory.
    setup.Path = (dir / "a b;'c").string();
    std::filesystem::create_directory(setup.Path);
    kxtest::spit(setup.Path + "/000042", "x\n");
    EXPECT_EQ(runs(""), (std::vector<double>{42}));
}

}  // namespace
