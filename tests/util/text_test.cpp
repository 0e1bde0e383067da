// The text helpers, above all the cursor arithmetic of getline and getword.
#include <gtest/gtest.h>

#include <functional>

#include "util/array.h"
#include "util/text.h"

using namespace kx;

namespace {

// One expected call: the item it returns and the cursor it leaves.
struct Step {
    Text item;
    long cursor;
};

// what names the case in failure messages. steps has one entry per call, in order.
struct ScanCase {
    const char* what;
    bool words;  // getword, else getline with line feed
    Text text;
    std::vector<Step> steps;
};

// Makes one call per expected step, all sharing a cursor that starts at 0. It records each item
// with the cursor left after it, so the cursor of every later call is checked as well as the
// first.
std::vector<Step> scan(const ScanCase& c) {
    std::vector<Step> got;
    long cursor = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        Text item = c.words ? getword(cursor, c.text) : getline(cursor, '\n', c.text);
        got.push_back({item, cursor});
    }
    return got;
}

}  // namespace

// The cursor is not a plain index: it can run past the text, so "ab\n\ncd" ends at 8 for six
// characters. An empty line between two lines is passed over. The end shows as an empty item with
// a cursor that stops moving. A trailing line feed, or text with no line feed, costs one more
// empty call before the cursor settles.
TEST(Cursor, WorkedExamplesFromZero) {
    const std::vector<ScanCase> cases = {
        {"words set Log on", true, "set Log on", {{"set", 4}, {"Log", 9}, {"on", 12}, {"", 12}, {"", 12}}},
        {"lines ab,,cd", false, "ab\n\ncd", {{"ab", 3}, {"cd", 8}, {"", 8}}},
        {"lines ab,cd,", false, "ab\ncd\n", {{"ab", 3}, {"cd", 7}, {"", 8}, {"", 8}}},
        {"lines x,y,z", false, "x\ny\nz", {{"x", 2}, {"y", 5}, {"z", 7}, {"", 7}}},
        {"words a  rest", true, "a  rest", {{"a", 2}, {"rest", 9}}},
        {"line ab alone", false, "ab", {{"ab", 3}, {"", 4}, {"", 4}}},
        {"empty text", false, "", {{"", 1}, {"", 2}, {"", 2}}},
        {"two line ends", false, "\n\n", {{"", 3}}},
        {"leading blanks", true, "  set x", {{"set", 6}, {"x", 9}, {"", 9}}},
        {"line of blanks is a line", false, "  \nq", {{"  ", 3}, {"q", 6}}},
    };
    // Failures name the case and the call, counted from 1.
    for (const auto& c : cases) {
        const auto got = scan(c);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(got[i].item, c.steps[i].item) << c.what << " call " << i + 1;
            EXPECT_EQ(got[i].cursor, c.steps[i].cursor) << c.what << " call " << i + 1;
        }
    }
}

// The rest after an item is the text from the cursor after the first call, but from cursor - 1
// after later calls. A caller must know which call it made.
TEST(Cursor, RestAfterItemByDroppingCursor) {
    const Text text = "set Log on";
    long c = 0;
    getword(c, text);
    EXPECT_EQ(text.substr(static_cast<std::size_t>(c)), "Log on");
    getword(c, text);
    EXPECT_EQ(text.substr(static_cast<std::size_t>(c - 1)), "on");  // a later call: cursor - 1
    const Text two = "a  rest";
    c = 0;
    getword(c, two);
    EXPECT_EQ(two.substr(static_cast<std::size_t>(c)), " rest");  // only one blank is skipped
}

TEST(Cursor, StartsAnywhere) {
    long c = 6;  // W = " set Log on", drop 5 -> "Log on"
    EXPECT_EQ(getword(c, "set Log on"), "on");
    EXPECT_EQ(c, 12);  // a=3, b=1, n=2
    c = 5;  // drop 4 -> " Log on"
    EXPECT_EQ(getword(c, "set Log on"), "Log");
    EXPECT_EQ(c, 9);
    c = -3;  // negative drops nothing and enters the sum unchanged
    EXPECT_EQ(getword(c, "ab"), "ab");
    EXPECT_EQ(c, -3 + 0 + 1 + 2);
    // A cursor already past the text gives an empty item and stays where it was.
    c = 100;
    EXPECT_EQ(getline(c, '\n', "abc"), "");
    EXPECT_EQ(c, 100);
    c = 0;  // carriage return as line end, as the keyboard history uses it
    EXPECT_EQ(getline(c, '\r', "one\rtwo"), "one");
    EXPECT_EQ(getline(c, '\r', "one\rtwo"), "two");
}

// sameword is exact and case-sensitive. noblanks drops only spaces and keeps tabs and line feeds.
// dropend strips only the given character, and only at the end. tolower changes ASCII letters and
// leaves bytes above 127 alone. rjust pads on the left or keeps the last n characters.
TEST(TextHelpers, SmallOnes) {
    EXPECT_TRUE(sameword("", ""));
    EXPECT_FALSE(sameword("on", "on "));
    EXPECT_FALSE(sameword("On", "on"));
    EXPECT_EQ(noblanks(" a\tb \nc "), "a\tb\nc");
    EXPECT_EQ(dropend(' ', "  a b  "), "  a b");
    EXPECT_EQ(dropend('x', "xxx"), "");
    EXPECT_EQ(dropend('x', "xaxx"), "xa");
    EXPECT_EQ(tolower("AbZ9-_\xC4\xe9z"), "abz9-_\xC4\xe9z");
    EXPECT_EQ(rjust(5, "ab"), "   ab");
    EXPECT_EQ(rjust(2, "abcd"), "cd");
    EXPECT_EQ(rjust(0, "abcd"), "");
}

// The first n characters are kept, followed by a count of what was dropped, singular for one
// character. The default limit is MessageMost, and text exactly that long is returned unchanged.
TEST(TextHelpers, ShortenedKeepsAMessageReadableAndSaysWhatWasLeftOut) {
    EXPECT_EQ(shortened("abc", 3), "abc");
    EXPECT_EQ(shortened("abcd", 3), "abc... (1 more character)");
    EXPECT_EQ(shortened("", 0), "");
    const Text big(1000000, 'w');
    const Text cut = shortened(big);
    EXPECT_EQ(cut, Text(MessageMost, 'w') + "... (" + std::to_string(1000000 - MessageMost) + " more characters)");
    EXPECT_EQ(shortened(Text(MessageMost, 'w')), Text(MessageMost, 'w'));
}

// Runs of blanks become one blank and the ends are trimmed. Only spaces count, so tabs and line
// feeds are kept and split runs around them.
TEST(TextHelpers, Squeeze) {
    const std::vector<std::pair<Text, Text>> cases = {
        {"  a   b  ", "a b"},
        {"", ""},
        {"    ", ""},
        {"a  \n  b", "a \n b"},  // a line feed is no blank
        {"a\t\tb", "a\t\tb"},
        {"one", "one"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(squeeze(in), out) << '[' << in << ']';
}

// Splitting at the separator gives rows padded to the longest one. A trailing separator adds a
// full-width blank row. Empty text gives one empty row with 0 columns, and "\n" gives two empty
// rows.
TEST(TextHelpers, VecmatToMatrix) {
    struct C {
        Text text;
        std::vector<Text> rows;
        std::size_t cols;
    };
    const std::vector<C> cases = {
        {"", {""}, 0},
        {"\n", {"", ""}, 0},
        {"ab\ncd", {"ab", "cd"}, 2},
        {"ab\ncd\n", {"ab", "cd", "  "}, 2},
        {"a\n\nbcd", {"a  ", "   ", "bcd"}, 3},
        {"\nx", {" ", "x"}, 1},
        {"whole", {"whole"}, 5},
    };
    for (const auto& c : cases) {
        const CharMat m = vecmat('\n', c.text);
        EXPECT_EQ(m.rows, c.rows) << '[' << c.text << ']';
        EXPECT_EQ(m.cols, c.cols) << '[' << c.text << ']';
    }
    // The third argument is the fill character. A blank that is already in the text stays a blank.
    const CharMat f = vecmat('\n', "ab \nc", '`');
    EXPECT_EQ(f.rows, (std::vector<Text>{"ab ", "c``"}));
    EXPECT_EQ(vecmat(' ', "Log Verbose").rows, (std::vector<Text>{"Log    ", "Verbose"}));
}

// The way back drops each row's trailing fill and joins the rows with the separator. An empty
// CharMat gives empty text. Text to matrix and back returns the text, leading and trailing line
// feeds included.
TEST(TextHelpers, VecmatBackAndRoundTrip) {
    CharMat m;
    m.cols = 4;
    m.rows = {" a  ", "    ", "bcd "};
    EXPECT_EQ(vecmat('\n', m), " a\n\nbcd");
    EXPECT_EQ(vecmat('\n', CharMat()), "");
    CharMat bq;
    bq.cols = 4;
    bq.rows = {"ab``", "c  `"};
    EXPECT_EQ(vecmat('\n', bq, '`'), "ab\nc  ");  // trailing blanks are no fill here
    for (const Text t : {"x\ny\n", "\n\nq", "", "one line", "a b\n c"}) EXPECT_EQ(vecmat('\n', vecmat('\n', t)), t);
}

// Nothing is printed when the first argument is 0. Empty text and an empty vector print nothing,
// not even a line feed. Everything else ends in a line feed, with numbers written in format's
// fields and a matrix printed one row per line.
TEST(TextHelpers, Vshow) {
    const std::vector<std::pair<std::function<void()>, Text>> cases = {
        {[] { vshow(0, Text("hidden")); }, ""},
        {[] { vshow(1, Text("")); }, ""},
        {[] { vshow(1, Text("shown")); }, "shown\n"},
        {[] { vshow(1, vecmat('\n', "ab\ncd")); }, "ab\ncd\n"},
        {[] { vshow(1, Num::vector({1, 2}, Elt::Int)); }, "      1      2\n"},
        {[] { vshow(1, Num::scalar(0.5)); }, "            0.5\n"},
        {[] { vshow(1, Num::matrix(2, 1, {1, 2}, Elt::Int)); }, "      1\n      2\n"},
        {[] { vshow(1, Num::emptyvec()); }, ""},
    };
    // Standard output is captured separately for each case, and a failure names the case by its
    // index.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        testing::internal::CaptureStdout();
        cases[i].first();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), cases[i].second) << "case " << i;
    }
}
