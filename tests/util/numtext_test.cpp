// Number text: fields as written, the reading rules, and the round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "util/numtext.h"

using namespace kx;

namespace {

// Blanks for building the expected right-justified fields.
Text sp(std::size_t n) { return Text(n, ' '); }

// Vectors of a fixed element type, so a case can pin Int against Real.
Num ints(std::vector<double> xs) { return Num::vector(std::move(xs), Elt::Int); }
Num reals(std::vector<double> xs) { return Num::vector(std::move(xs), Elt::Real); }

}  // namespace

// Integer and Bool fields are 7 wide and real fields 15: sp(12) plus "0.5" is 15 characters. Reals
// keep 7 significant digits, so 3.14159265 is written 3.141593. They take exponent form from 1e7
// up and below 1e-4: 0.0001 stays fixed, while 0.00001234 becomes 1.234e-05. The sign of -0 is
// kept.
TEST(Format, SingleFields) {
    const std::vector<std::pair<Num, Text>> cases = {
        {Num::scalar(5, Elt::Int), sp(6) + "5"},
        {Num::scalar(-12, Elt::Int), sp(4) + "-12"},
        {Num::scalar(1234567, Elt::Int), "1234567"},
        {Num::scalar(1, Elt::Bool), sp(6) + "1"},
        {Num::scalar(0.5), sp(12) + "0.5"},
        {Num::scalar(2), sp(14) + "2"},
        {Num::scalar(12345678.9), sp(3) + "1.234568e+07"},
        {Num::scalar(0.00001234), sp(6) + "1.234e-05"},
        {Num::scalar(3.14159265), sp(7) + "3.141593"},
        {Num::scalar(-0.0), sp(13) + "-0"},
        {Num::scalar(1e7), sp(10) + "1e+07"},
        {Num::scalar(0.0001), sp(9) + "0.0001"},
        // Never cut: the whole number stands, wider than its field.
        {Num::scalar(12345678, Elt::Int), "12345678"},
        {Num::scalar(-1234567, Elt::Int), "-1234567"},
    };
    for (const auto& [x, want] : cases) EXPECT_EQ(format(x), want) << x.v[0];
}

// Fields are joined with no separator because each field already holds its leading blanks, so
// three integers make 21 characters. formatrows gives one row per matrix row, 3×7 = 21 columns, or
// 2×15 = 30 for reals. A scalar gives one row and a 0-row matrix gives none.
TEST(Format, RowsAndShapes) {
    EXPECT_EQ(format(ints({1, 2, 3})), sp(6) + "1" + sp(6) + "2" + sp(6) + "3");
    EXPECT_EQ(format(Num::emptyvec()), "");
    const CharMat m = formatrows(Num::matrix(2, 3, {1, 2, 3, 4, 5, 6}, Elt::Int));
    ASSERT_EQ(m.rows.size(), 2u);
    EXPECT_EQ(m.cols, 21u);
    EXPECT_EQ(m.rows[1], sp(6) + "4" + sp(6) + "5" + sp(6) + "6");
    EXPECT_EQ(formatrows(Num::matrix(1, 2, {0.5, 1})).cols, 30u);
    EXPECT_EQ(formatrows(Num::scalar(1, Elt::Int)).rows, (std::vector<Text>{sp(6) + "1"}));
    EXPECT_TRUE(formatrows(Num::matrix(0, 3, {})).rows.empty());
}

TEST(Format, WideNumbersNeverRunTogether) {
    // A number that fills its field gets one blank when another precedes it.
    EXPECT_EQ(format(ints({5, 1000000})), sp(6) + "5 1000000");
    // A full field that comes first needs no blank before it.
    EXPECT_EQ(format(ints({1000000, 5})), "1000000" + sp(6) + "5");
    // -100000 fills all 7 columns, so the second one gets the separating blank.
    EXPECT_EQ(format(ints({-100000, -100000})), "-100000 -100000");
    // An overflowing number widens only its own row to 16 characters (7 plus 9). The 14-character
    // second row is padded to match, as cols follows the widest row.
    const CharMat m = formatrows(Num::matrix(2, 2, {1, 12345678, 3, 4}, Elt::Int));
    EXPECT_EQ(m.rows[0], sp(6) + "1 12345678");
    EXPECT_EQ(m.rows[1], sp(6) + "3" + sp(6) + "4" + sp(2));  // padded to the widest row
}

// One token gives a rank-0 scalar, and none or several give a vector. A single real token makes
// the whole result Real. Both "_" and "-" read as minus, and an exponent may have "_" as its sign
// (1E_2 is 0.01). Bare "1e", "." and "E" read as 1, 0 and 0. Leading zeros are dropped.
TEST(Execute, ReadingRules) {
    struct C {
        Text text;
        Elt type;
        int rank;
        std::vector<double> want;
    };
    const std::vector<C> cases = {
        {"", Elt::Int, 1, {}},
        {"   ", Elt::Int, 1, {}},
        {"\n\n", Elt::Int, 1, {}},
        {"5", Elt::Int, 0, {5}},
        {"5 6", Elt::Int, 1, {5, 6}},
        {"5 6.0", Elt::Real, 1, {5, 6}},
        {"1e3", Elt::Real, 0, {1000}},
        {"_2", Elt::Int, 0, {-2}},
        {"-2", Elt::Int, 0, {-2}},
        {"1E_2", Elt::Real, 0, {0.01}},
        {".ng4", Elt::Int, 0, {-4}},
        {"007", Elt::Int, 0, {7}},
        {"5.", Elt::Real, 0, {5}},
        {".5", Elt::Real, 0, {0.5}},
        {"1e", Elt::Real, 0, {1}},
        {".", Elt::Real, 0, {0}},
        {"E", Elt::Real, 0, {0}},
        {"2.5E+2 1e.ng1", Elt::Real, 1, {250, 0.1}},
        {"\t3\n4 ", Elt::Int, 0, {3}},  // tab and line feed inside a token do not end it
        {"  7\n 8", Elt::Int, 1, {7, 8}},
    };
    for (const auto& c : cases) {
        // Some cases print notices about leftover characters, so standard error is captured and
        // dropped to keep the run's output quiet. The notices themselves are checked in the next
        // test.
        testing::internal::CaptureStderr();
        const Num r = execute(c.text);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.type, c.type) << '[' << c.text << ']';
        EXPECT_EQ(r.rank(), c.rank) << '[' << c.text << ']';
        ASSERT_EQ(r.v.size(), c.want.size()) << '[' << c.text << ']';
        for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_DOUBLE_EQ(r.v[i], c.want[i]) << '[' << c.text << ']';
    }
}

// Reading a token stops at the first character that cannot continue the number, and the value read
// so far is kept. The rest of that token is dropped, so "1,2" yields only 1 and "1.5.3" yields
// 1.5. Later tokens are still read, so "12abc 7" gives 12 and 7. The notice names the character's
// code and shows the character in brackets.
TEST(Execute, NoticesForLeftoverCharacters) {
    struct C {
        Text text;
        std::vector<double> want;
        Text notice;
    };
    const std::vector<C> cases = {
        {"12abc 7", {12, 7}, "\n[execute] domain error, character 97[a]\n"},
        {"1,2", {1}, "\n[execute] domain error, character 44[,]\n"},
        {"1.5.3", {1.5}, "\n[execute] domain error, character 46[.]\n"},
        {"1\t2", {1}, "\n[execute] domain error, character 9[\t]\n"},
        {"4 5", {4, 5}, ""},
    };
    // The notice is compared exactly, and it must be empty when every character was used.
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const Num r = execute(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.notice) << c.text;
        EXPECT_EQ(r.v, c.want) << c.text;
    }
}

// A token that begins with no number is reported on standard error with its own text and then
// skipped, and its neighbours 1 and 2 still come through. "+" does not start a number, though
// "2.5E+2" shows it is allowed after E.
TEST(Execute, TokenWithoutNumberIsReportedAndSkipped) {
    for (const Text t : {"abc", "+", "+5", "-", ".ng", "'5"}) {
        bool all = true;
        testing::internal::CaptureStderr();
        const Num r = execute("1 " + t + " 2", all);
        const Text err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(all) << t;
        EXPECT_NE(err.find(t), Text::npos) << t;
        EXPECT_EQ(r.v, (std::vector<double>{1, 2})) << t;
    }
    // all starts false here so the test shows that a clean read sets it true, not merely that it
    // leaves it alone.
    bool all = false;
    execute("1 2", all);
    EXPECT_TRUE(all);
}

// A real that comes after 85 integers still makes the whole result Real, and the earlier values
// are unchanged.
TEST(Execute, LateRealMakesAllReal) {
    Text text;
    std::vector<double> want;
    for (int i = 0; i < 85; ++i) {
        text += std::to_string(i) + " ";
        want.push_back(i);
    }
    text += "0.25";
    want.push_back(0.25);
    const Num r = execute(text);
    EXPECT_EQ(r.type, Elt::Real);
    EXPECT_EQ(r.v, want);
    // The reals 0 and 1 are written "0" and "1" with no point, so they read back as Int.
    EXPECT_EQ(execute(format(Num::matrix(1, 2, {0, 1}))).type, Elt::Int);  // whole reals read back as integers
}

TEST(NumberText, RoundTrip) {
    // Whatever format writes, execute reads back: integers exactly, reals to 7 digits.
    std::mt19937 rng(7);
    // The edge values sit around the 7-wide field: 999999 fits, 1000000 and -100000 fill it,
    // 12345678 overflows it, and the 32-bit extremes are included.
    std::vector<double> is = {0, -1, 999999, 1000000, 9999999, -99999, -100000, -999999, 12345678, -2147483647,
                              2147483647};
    std::uniform_int_distribution<int> anyint(-50000000, 50000000);
    for (int i = 0; i < 300; ++i) is.push_back(anyint(rng));
    // Every integer is written on one line and read back in one call. This only works because a
    // full field gets a blank before it; without it, neighbours would run together into one token.
    const Num back = execute(format(ints(is)));
    EXPECT_EQ(back.type, Elt::Int);
    EXPECT_EQ(back.v, is);

    std::vector<double> rs = {0.5, -1.5e-300, 1.7e308, 3.14159265, -2.5e-5, 123456789012.0, 1e-5, 0.1};
    std::uniform_real_distribution<double> mant(-10, 10);
    std::uniform_int_distribution<int> ex(-40, 40);
    for (int i = 0; i < 300; ++i) rs.push_back(mant(rng) * std::pow(10.0, ex(rng)));
    const Num rb = execute(format(reals(rs)));
    ASSERT_EQ(rb.v.size(), rs.size());
    // A relative tolerance of 5e-7 is half a unit in the seventh significant digit, the most that
    // rounding to 7 digits can lose.
    for (std::size_t i = 0; i < rs.size(); ++i) EXPECT_NEAR(rb.v[i], rs[i], std::fabs(rs[i]) * 5e-7) << rs[i];

    // Integer tokens far outside 32 bits (no defined meaning) still read back as written.
    const Num huge = execute(Text(105, '9') + " 1");
    EXPECT_EQ(execute(format(huge)).v, huge.v);

    // Each row, with its full-width and overflowing fields, must still split into exactly 3
    // numbers.
    const CharMat rows = formatrows(Num::matrix(2, 3, {1, 22222222, -3333333, 4, 5, 6}, Elt::Int));
    for (std::size_t r = 0; r < 2; ++r) EXPECT_EQ(execute(rows.rows[r]).v.size(), 3u);
}
