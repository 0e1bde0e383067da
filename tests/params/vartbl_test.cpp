// The table store: widths, lookups, the not-found message, traces, tbltext.
#include <gtest/gtest.h>

#include "lib/realworld.h"
#include "params/vartbl.h"

using namespace kx;

namespace {

// Runs f and returns what it printed to stdout, so a test can check a message or that nothing was
// printed.
Text quiet(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

// The value column never narrows. After a 10-character value, "x" comes back padded to 10 and a
// new empty item gets 10 blanks. A table whose values are all empty has width 0, so getvalue
// returns "".
TEST(Store, ValueWidthsOnlyGrow) {
    VarTbl t;
    tbl(t, 0, "a = 0123456789", kxtest::realworld());
    tbl(t, 0, "a = x", kxtest::realworld());
    EXPECT_EQ(getvalue(t, "a"), "x" + Text(9, ' '));
    EXPECT_EQ(t.ValueTbl.cols, 10u);
    tbl(t, 0, "b", kxtest::realworld());
    EXPECT_EQ(getvalue(t, "b"), Text(10, ' '));
    VarTbl e;
    tbl(e, 0, "only", kxtest::realworld());
    EXPECT_EQ(getvalue(e, "only"), "");  // every value empty: width 0
}

TEST(Store, LookupIsExact) {
    VarTbl t;
    tbl(t, 0, "Log = off", kxtest::realworld());
    // A different case, extra words, a prefix and the empty name all miss. Each miss prints
    // not-found and returns "".
    for (const Text name : {"log", "Log off", "Lo", ""}) {
        Text got = "unset";
        const Text out = quiet([&] { got = getvalue(t, name); });
        EXPECT_EQ(out, " ... tbl: " + name + " not found\n") << name;
        EXPECT_EQ(got, "") << name;
    }
    // A hit prints nothing.
    EXPECT_EQ(quiet([&] { EXPECT_EQ(getvalue(t, "Log"), "off"); }), "");
}

// The replaced item keeps row 2 (the third). "three" sets the value width to 5, so i3's row has no
// padding. The three matrices keep equal row counts.
TEST(Store, ReplacingKeepsPosition) {
    VarTbl t;
    tbl(t, 0, "i1 = 1\ni2 = 2\ni3 = 3\ni4 = 4\ni5 = 5", kxtest::realworld());
    tbl(t, 0, "i3 = three", kxtest::realworld());
    const CharMat rows = tbltext(t, "|", "=");
    ASSERT_EQ(rows.rows.size(), 5u);
    EXPECT_EQ(rows.rows[2], "i3 = three |");
    EXPECT_EQ(t.NameTbl.rows.size(), t.ValueTbl.rows.size());
    EXPECT_EQ(t.NameTbl.rows.size(), t.CmntTbl.rows.size());
}

TEST(Store, Getitem) {
    VarTbl t;
    tbl(t, 0, "a = 1\nb = 22 |  two blanks", kxtest::realworld());
    CharMat a = getitem(t, "a");
    // Two rows, value then comment, padded to one shared width: 2 for a and 10 for b. b's comment
    // comes back without the blanks that followed "|".
    EXPECT_EQ(a.rows, (std::vector<Text>{"1 ", "  "}));
    CharMat b = getitem(t, "b");
    EXPECT_EQ(b.rows, (std::vector<Text>{"22        ", "two blanks"}));
    CharMat none;
    // A missing name prints not-found and gives two empty rows of width 0.
    EXPECT_EQ(quiet([&] { none = getitem(t, "zz"); }), " ... tbl: zz not found\n");
    EXPECT_EQ(none.rows, (std::vector<Text>{"", ""}));
    EXPECT_EQ(none.cols, 0u);
}

// The first argument is written as the comment mark and the second as the separator. A header row
// is the mark followed by the header text, and item rows are padded to full width, comment
// included.
TEST(Store, Tbltext) {
    VarTbl t;
    EXPECT_TRUE(tbltext(t, "|", "=").rows.empty());
    tbl(t, 0, "| head\nx = 1", kxtest::realworld());
    tbl(t, 0, "#clear", kxtest::realworld());  // the header of this text is empty, items gone
    EXPECT_TRUE(tbltext(t, "|", "=").rows.empty());
    tbl(t, 0, "| only a header", kxtest::realworld());
    EXPECT_EQ(tbltext(t, "|", "=").rows, (std::vector<Text>{"| only a header"}));
    tbl(t, 0, "Log off ! no log file\nVerbose = 0", kxtest::realworld());
    EXPECT_EQ(tbltext(t, "|", "=").rows,
              (std::vector<Text>{"Log     = off | no log file", "Verbose = 0   |            "}));
    EXPECT_EQ(tbltext(t, ";", ":").rows[0], "Log     : off ; no log file");
}

TEST(Store, Traces) {
    VarTbl t;
    // At trace level 1 each text line is echoed, "new item" is printed the first time a name
    // appears, and "set item" shows name, value and comment in quotes. Level 0 prints nothing.
    Text out = quiet([&] { tbl(t, 1, "Log off | no", kxtest::realworld()); });
    EXPECT_EQ(out,
              " ... tbl: text: Log off | no\n"
              " ... tbl: new item: Log\n"
              " ... tbl: set item: 'Log' 'off' ' no'\n");
    out = quiet([&] { tbl(t, 1, "Log on", kxtest::realworld()); });
    EXPECT_EQ(out, " ... tbl: text: Log on\n ... tbl: set item: 'Log' 'on' ''\n");
    EXPECT_EQ(quiet([&] { tbl(t, 0, "Log on\n#clear\nx = 1", kxtest::realworld()); }), "");
    // In text with several lines, the echoed lines are padded to the longest one (6 for "#clear"),
    // and #clear reports that it clears the table.
    out = quiet([&] { tbl(t, 1, "; c\nab = 1\n\n#clear", kxtest::realworld()); });
    EXPECT_EQ(out,
              " ... tbl: text: ; c   \n"
              " ... tbl: text: ab = 1\n"
              " ... tbl: new item: ab\n"
              " ... tbl: set item: 'ab' '1' ''\n"
              " ... tbl: text:       \n"
              " ... tbl: text: #clear\n"
              " ... tbl: clearing table !\n");
}

TEST(Store, SwitchAndGetLine) {
    VarTbl t;
    tbl(t, 0, "Log off ! no log file\nE =\nP = O N | loud\nQ", kxtest::realworld());
    EXPECT_EQ(varline(t, "Log"), "Var: Log = off  | no log file\n");
    // An empty value still gets its separators.
    EXPECT_EQ(varline(t, "E"), "Var: E =  |\n");
    EXPECT_EQ(varline(t, "P"), "Var: P = O N  | loud\n");
    Text line;
    // A missing name prints not-found but still returns a line with an empty value.
    EXPECT_EQ(quiet([&] { line = varline(t, "Nope"); }), " ... tbl: Nope not found\n");
    EXPECT_EQ(line, "Var: Nope =  |\n");
    // Blanks are ignored, so " o n " counts as on. The match is case-sensitive unless the second
    // argument is true, and the empty text is off.
    EXPECT_TRUE(switchon(" o n "));
    EXPECT_FALSE(switchon("On"));
    EXPECT_TRUE(switchon("On", true));
    EXPECT_FALSE(switchon("off", true));
    EXPECT_FALSE(switchon(""));
}
