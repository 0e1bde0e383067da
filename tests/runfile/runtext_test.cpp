// Lines of run text to matrices and one text to a row of numbers.
#include <gtest/gtest.h>

#include "runfile/runfile.h"
#include "util/numtext.h"

using kx::Elt;
using kx::Num;

namespace {

// One case: a name shown in the failure trace, the input text, and the expected shape and values,
// the values in row order.
struct TxtCase {
    const char* name;
    std::string text;
    std::vector<std::size_t> shape;
    std::vector<double> values;
};

// Each case is traced by name. The first line sets the width: "1 2 3\n4\n" gives shape {2, 3} with
// the short row padded as 4 0 0, and "1 2\n3 4 5\n" cuts the long row to 3 4. A leading empty line
// gives width 0, so "\n1 2" yields {2, 0} with no values. An underscore reads as a minus sign, so
// _2.5E_03 is -0.0025.
TEST(Txtnum, LinesBecomeRowsOfTheFirstLinesWidth) {
    const TxtCase cases[] = {
        {"empty", "", {0}, {}},
        {"lone line feed", "\n", {0}, {}},
        {"two full lines", "1 2 3\n4 5 6\n", {2, 3}, {1, 2, 3, 4, 5, 6}},
        {"no last line feed", "1 2 3\n4 5 6", {2, 3}, {1, 2, 3, 4, 5, 6}},
        {"short line padded", "1 2 3\n4\n", {2, 3}, {1, 2, 3, 4, 0, 0}},
        {"empty line skipped", "1 2\n\n3 4", {2, 2}, {1, 2, 3, 4}},
        {"blank line skipped", "1 2\n   \n3 4\n", {2, 2}, {1, 2, 3, 4}},
        {"long line cut", "1 2\n3 4 5\n", {2, 2}, {1, 2, 3, 4}},
        {"empty first line", "\n1 2", {2, 0}, {}},
        {"integer gives real", "7", {1, 1}, {7}},
        {"signs of a run file", "1.5E002 _2.5E_03 07", {1, 3}, {150, -0.0025, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Num r = kx::txtnum(c.text);
        // The result is Real even for the integer-only text "7".
        EXPECT_EQ(r.type, Elt::Real);
        EXPECT_EQ(r.shape, c.shape);
        // The sizes must match before the loop, so that it never indexes past the expected values.
        ASSERT_EQ(r.v.size(), c.values.size());
        for (std::size_t i = 0; i < r.v.size(); ++i) EXPECT_DOUBLE_EQ(r.v[i], c.values[i]);
    }
}

// Nothing (or only blanks) gives shape {0}, one number gives {1}, and more give {1, n}. A tab
// among blanks gives {1, 0} rather than {0}.
TEST(Charnum, ShapeAndTypeFollowTheCountOfNumbers) {
    const TxtCase cases[] = {
        {"nothing", "", {0}, {}},
        {"three blanks", "   ", {0}, {}},
        {"one number", "5", {1}, {5}},
        {"integers", "1 2 3", {1, 3}, {1, 2, 3}},
        {"one real makes all real", "1 2.5", {1, 2}, {1, 2.5}},
        {"only a tab", " \t ", {1, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Num r = kx::charnum(c.text);
        EXPECT_EQ(r.shape, c.shape);
        EXPECT_EQ(r.v, c.values);
    }
    // The element type is checked on its own: Int when every token is an integer, Real as soon as
    // one is not.
    EXPECT_EQ(kx::charnum("1 2 3").type, Elt::Int);
    EXPECT_EQ(kx::charnum("1 2.5").type, Elt::Real);
}

// The map reader takes plain integers itself: every text must still read as execute reads it.
TEST(Charnum, ReadsEveryTokenAsExecuteDoes) {
    const char* texts[] = {
        "1 -2 _3 007 0", "12abc 7", "1.5E2 3", "5 6.0", "-", "_", "2147483647 99999999999",
        "1\t2 3", "1\n2 3", "  \t 4\r 5", "-0 8", "123456789 1234567890", ".ng4 3", "1e 2",
    };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        // Standard error is captured around each call, so any notes printed while reading must
        // match byte for byte as well.
        testing::internal::CaptureStderr();
        Num a = kx::charnum(t);
        std::string notesA = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        Num b = kx::execute(t);
        std::string notesB = testing::internal::GetCapturedStderr();
        EXPECT_EQ(a.v, b.v);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(notesA, notesB);
    }
}

}  // namespace
