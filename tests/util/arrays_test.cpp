// Integer ranges, rounding, row catenation, take with fill, number words.
#include <gtest/gtest.h>

#include "util/arrays.h"

using namespace kx;

// The cases expect `to` to count by one from a toward b, downward when a is larger. The end is a
// bound, not a value it must reach: 1 to 3.5 gives 1 2 3. The result is Int unless the start is
// real (1.5 to 4 gives 1.5 2.5 3.5, Real), and two Bool ends still give Int.
TEST(Arrays, To) {
    struct C {
        Num a, b;
        std::vector<double> want;
        Elt type;
    };
    const std::vector<C> cases = {
        {Num::scalar(3, Elt::Int), Num::scalar(6, Elt::Int), {3, 4, 5, 6}, Elt::Int},
        {Num::scalar(6, Elt::Int), Num::scalar(3, Elt::Int), {6, 5, 4, 3}, Elt::Int},
        {Num::scalar(5, Elt::Int), Num::scalar(5, Elt::Int), {5}, Elt::Int},
        {Num::scalar(1, Elt::Int), Num::scalar(3.5), {1, 2, 3}, Elt::Int},
        {Num::scalar(1.5), Num::scalar(4, Elt::Int), {1.5, 2.5, 3.5}, Elt::Real},
        {Num::scalar(1, Elt::Bool), Num::scalar(0, Elt::Bool), {1, 0}, Elt::Int},
    };
    // Every result must be rank 1, even 5 to 5, which is a one-element vector rather than a
    // scalar.
    for (const auto& c : cases) {
        const Num r = to(c.a, c.b);
        EXPECT_EQ(r.v, c.want);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.rank(), 1);
    }
}

// n is the number of decimals, and a negative n rounds to tens: -1 on 1234 gives 1230. Halves go
// up: 2.5 gives 3, -2.5 gives -2 and -2.25 gives -2.2. 1.005 is stored just below 1.005, so two
// decimals give 1. The type is Real whatever n is.
TEST(Arrays, Round) {
    struct C {
        double n, x, want;
    };
    const std::vector<C> cases = {
        {2, 1.005, 1}, {0, 2.5, 3}, {0, -2.5, -2}, {-1, 1234, 1230}, {1, 12.25, 12.3}, {1, -2.25, -2.2}, {3, 0.12345, 0.123},
    };
    for (const auto& c : cases) {
        const Num r = round(Num::scalar(c.n, Elt::Int), Num::scalar(c.x));
        EXPECT_DOUBLE_EQ(r.v[0], c.want) << c.x << " to " << c.n;
        EXPECT_EQ(r.type, Elt::Real);
    }
    // n and x pair element by element: 0, 1 and 2 decimals on 1.26, 1.26 and 1.266 give 1, 1.3 and
    // 1.27.
    const Num each = round(Num::vector({0, 1, 2}, Elt::Int), Num::vector({1.26, 1.26, 1.266}));
    EXPECT_EQ(each.v, (std::vector<double>{1, 1.3, 1.27}));
    // The result takes the shape of whichever side is not a scalar, n's vector here and x's 1×2
    // matrix below.
    const Num shape = round(Num::vector({0, 1}, Elt::Int), Num::scalar(2.46));
    EXPECT_EQ(shape.shape, (std::vector<std::size_t>{2}));
    EXPECT_EQ(round(Num::scalar(0, Elt::Int), Num::matrix(1, 2, {1.4, 1.6})).shape, (std::vector<std::size_t>{1, 2}));
}

// An empty CharMat on either side leaves the other's rows as they are. Otherwise the narrower rows
// are padded with blanks to the wider width, so 3 columns become 5.
TEST(Arrays, RowcatCharacters) {
    CharMat none;
    CharMat vec;
    vec.cols = 5;
    vec.rows = {"abcde"};
    EXPECT_EQ(rowcat(none, vec).rows, vec.rows);
    EXPECT_EQ(rowcat(vec, none).rows, vec.rows);
    CharMat two;
    two.cols = 3;
    two.rows = {"abc", "def"};
    const CharMat m = rowcat(two, vec);
    EXPECT_EQ(m.cols, 5u);
    EXPECT_EQ(m.rows, (std::vector<Text>{"abc  ", "def  ", "abcde"}));
    CharMat emptyrow;
    emptyrow.rows = {""};  // an empty vector still adds a row of fill
    EXPECT_EQ(rowcat(two, emptyrow).rows, (std::vector<Text>{"abc", "def", "   "}));
    CharMat widthonly;  // columns but no rows: widens, adds nothing
    widthonly.cols = 6;
    EXPECT_EQ(rowcat(two, widthonly).rows, (std::vector<Text>{"abc   ", "def   "}));
}

// Rows of 2 and 3 numbers make a 2×3 matrix, and the short row is filled with 0 at its end. A 0×0
// matrix adds no row, so joining it with 7 gives 1×1.
TEST(Arrays, RowcatNumbers) {
    const Num m = rowcat(Num::vector({1, 2}, Elt::Int), Num::vector({3, 4, 5}, Elt::Int));
    EXPECT_EQ(m.shape, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(m.v, (std::vector<double>{1, 2, 0, 3, 4, 5}));
    const Num none = Num::matrix(0, 0, {});
    EXPECT_EQ(rowcat(none, Num::vector({7}, Elt::Int)).shape, (std::vector<std::size_t>{1, 1}));
}

// A negative count takes from the end and puts the fill in front. For 3 by -4 on the 2×2 matrix,
// each row gets two zeros before it and a zero row comes after. 1 by -1 leaves only 2, the last of
// the first row. A scalar is taken as 1×1, and an empty vector is all fill.
TEST(Arrays, TakeWithFill) {
    const Num a = Num::matrix(2, 2, {1, 2, 3, 4}, Elt::Int);
    const Num r = take({3, -4}, a);
    EXPECT_EQ(r.shape, (std::vector<std::size_t>{3, 4}));
    EXPECT_EQ(r.v, (std::vector<double>{0, 0, 1, 2, 0, 0, 3, 4, 0, 0, 0, 0}));
    EXPECT_EQ(take({1, -1}, a).v, (std::vector<double>{2}));
    EXPECT_EQ(take({-3}, Num::vector({7, 8}, Elt::Int)).v, (std::vector<double>{0, 7, 8}));
    EXPECT_EQ(take({2, 2}, Num::scalar(5, Elt::Int)).v, (std::vector<double>{5, 0, 0, 0}));
    EXPECT_EQ(take({3}, Num::emptyvec()).v, (std::vector<double>{0, 0, 0}));
}

// Empty text passes, and "_" and "+" are accepted as signs along with an upper-case E. A
// lower-case e and "-" fail here, though execute reads "1e3" and "-2".
TEST(Arrays, Isnum) {
    EXPECT_TRUE(isnum(""));
    EXPECT_TRUE(isnum("1 2.5 +3E4 _7"));
    EXPECT_FALSE(isnum("1e4"));
    EXPECT_FALSE(isnum("-7"));
    EXPECT_FALSE(isnum("Run"));
}
