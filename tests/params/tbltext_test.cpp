// Reading table text, its written form, and the round trip through a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "lib/realworld.h"
#include "params/vartbl.h"
#include "platform/files.h"
#include "world/world.h"
#include "util/text.h"

using namespace kx;
namespace fs = std::filesystem;

namespace {

// One table row, read at the same index from the name, value and comment matrices, with trailing
// padding removed.
struct Item {
    Text name, value, comment;
    bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Item& i) {
    return os << '{' << i.name << "|" << i.value << "|" << i.comment << '}';
}

std::vector<Item> items(const VarTbl& t) {
    std::vector<Item> r;
    // This relies on the three matrices having the same number of rows.
    for (std::size_t i = 0; i < t.NameTbl.rows.size(); ++i)
        r.push_back({dropend(' ', t.NameTbl.rows[i]), dropend(' ', t.ValueTbl.rows[i]), dropend(' ', t.CmntTbl.rows[i])});
    return r;
}

std::vector<Text> headers(const VarTbl& t) {
    std::vector<Text> r;
    for (const Text& h : t.HdrTbl.rows) r.push_back(dropend(' ', h));
    return r;
}

std::vector<Item> read(const Text& text) {
    VarTbl t;
    tbl(t, 0, text, kxtest::realworld());
    return items(t);
}

// Each test gets its own directory from mkdtemp, removed with its contents afterwards. at gives a
// path inside it.
class Scratch : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kx_tbl_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    Text at(const Text& name) const { return dir + "/" + name; }
    Text dir;
};

}  // namespace

TEST(TableText, ItemLines) {
    struct C {
        Text line;
        std::vector<Item> want;
    };
    // The name is the first word. "=", "==" or ".is" is dropped only when it stands as its own
    // word ("x =5" keeps "=5", "x= 5" makes the name "x="), and only the first such word. ";",
    // "!", "|" and ".vorn" start the comment. Inner blanks and a trailing carriage return stay in
    // the value. "#" lines that are not exactly a directive are ordinary names.
    const std::vector<C> cases = {
        {"Log off", {{"Log", "off", ""}}},
        {"Log = off", {{"Log", "off", ""}}},
        {"Log == off", {{"Log", "off", ""}}},
        {"Log .is off", {{"Log", "off", ""}}},
        {"Log  =  off", {{"Log", "off", ""}}},
        {"Log\t=\toff", {{"Log", "off", ""}}},
        {"\tLog\toff\t", {{"Log", "off", ""}}},
        {"x =5", {{"x", "=5", ""}}},
        {"x= 5", {{"x=", "5", ""}}},
        {"a = b = c", {{"a", "b = c", ""}}},
        {"a is b", {{"a", "is b", ""}}},
        {"Log", {{"Log", "", ""}}},
        {"Log =", {{"Log", "", ""}}},
        {"Log .is", {{"Log", "", ""}}},
        {"a = 1 ; one", {{"a", "1", " one"}}},
        {"a = b|c", {{"a", "b", "c"}}},
        {"a = b.vorn c", {{"a", "b", "vorn c"}}},
        {"a = 1 ! x | y", {{"a", "1", " x | y"}}},
        {"a = two  inner   blanks  ", {{"a", "two  inner   blanks", ""}}},
        {"Log = on\r", {{"Log", "on\r", ""}}},
        {".vo", {{".vo", "", ""}}},
        {"a.vorn = 3", {{"a.vorn", "3", ""}}},
        {"#Clear", {{"#Clear", "", ""}}},
        {"#include=x", {{"#include=x", "", ""}}},
        {"#clear=1", {{"#clear=1", "", ""}}},
        {"a | comment only", {{"a", "", " comment only"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.line), c.want) << '[' << c.line << ']';
}

TEST(TableText, CommentAndBlankLines) {
    // Blank lines, and lines whose first word is a comment mark, make no item.
    for (const Text line : {"  ", "; and note", "!x", "|", ". vorn x", "\t|\ttab", ""}) {
        VarTbl t;
        tbl(t, 0, line, kxtest::realworld());
        EXPECT_TRUE(t.NameTbl.rows.empty()) << '[' << line << ']';
    }
}

TEST(TableText, Headers) {
    VarTbl t;
    // The header is the comment lines before the first item, with the mark removed and the blanks
    // after it kept. "| three", which comes after an item, is dropped.
    tbl(t, 0, "| one\n! two\nLog = on\n| three", kxtest::realworld());
    EXPECT_EQ(headers(t), (std::vector<Text>{" one", " two"}));
    EXPECT_EQ(items(t), (std::vector<Item>{{"Log", "on", ""}}));
    tbl(t, 0, "   ;  indented", kxtest::realworld());
    EXPECT_EQ(headers(t), (std::vector<Text>{"  indented"}));
    // Each call replaces the header with the leading comments of its own text, even when there are
    // none.
    tbl(t, 0, "x = 1", kxtest::realworld());  // every call starts a new header
    EXPECT_TRUE(t.HdrTbl.rows.empty());
    // #clear removes every item and resets the name width to 0. "| late" does not count as a
    // header because #clear came first.
    tbl(t, 0, "#clear\n| late", kxtest::realworld());
    EXPECT_TRUE(t.HdrTbl.rows.empty());
    EXPECT_TRUE(t.NameTbl.rows.empty());
    EXPECT_EQ(t.NameTbl.cols, 0u);
}

TEST(TableText, LinesInOrder) {
    // Lines are applied in order. #clear drops earlier items, and a repeated name replaces value
    // and comment in its old row, so a stays before b.
    EXPECT_EQ(read("a = 1\n#clear\nb = 2"), (std::vector<Item>{{"b", "2", ""}}));
    EXPECT_EQ(read("a = 1\nb = 2\na = 3 | later"), (std::vector<Item>{{"a", "3", " later"}, {"b", "2", ""}}));
    EXPECT_EQ(read(""), std::vector<Item>{});
    VarTbl t;
    // A matrix holding a single empty row reads like empty text.
    CharMat oneempty;
    oneempty.rows = {""};
    tbl(t, 0, oneempty, kxtest::realworld());
    EXPECT_TRUE(t.NameTbl.rows.empty());
    EXPECT_TRUE(t.HdrTbl.rows.empty());
    // Trailing padding in matrix rows is ignored, so the padded "b" gets an empty value.
    CharMat padded;  // matrix rows may end in padding
    padded.cols = 10;
    padded.rows = {"a = 1     ", "b         "};
    tbl(t, 0, padded, kxtest::realworld());
    EXPECT_EQ(items(t), (std::vector<Item>{{"a", "1", ""}, {"b", "", ""}}));
}

// The included file's items are spliced in where the directive stands. Its comment lines never
// become header lines, even at the start.
TEST_F(Scratch, Include) {
    writefile(at("inc.tbl"), "| not a header\nb = 2\nc = 3\n");
    VarTbl t;
    tbl(t, 0, "| top\na = 1\n#include " + at("inc.tbl") + "\nd = 4", kxtest::realworld());
    EXPECT_EQ(items(t), (std::vector<Item>{{"a", "1", ""}, {"b", "2", ""}, {"c", "3", ""}, {"d", "4", ""}}));
    EXPECT_EQ(headers(t), (std::vector<Text>{" top"}));
    VarTbl last;
    tbl(last, 0, "#include " + at("inc.tbl"), kxtest::realworld());
    EXPECT_EQ(items(last), (std::vector<Item>{{"b", "2", ""}, {"c", "3", ""}}));
    EXPECT_TRUE(last.HdrTbl.rows.empty());  // included comment lines never make a header

    // The outer file's "b = nested" replaces the included "b = 2" but keeps b in the first row.
    writefile(at("nested.tbl"), "#include " + at("inc.tbl") + "\nb = nested\n");
    VarTbl n;
    tbl(n, 0, "#include " + at("nested.tbl"), kxtest::realworld());
    EXPECT_EQ(items(n), (std::vector<Item>{{"b", "nested", ""}, {"c", "3", ""}}));
}

// A missing file, or an include with no name, prints "read: can't find <name>" after a blank line
// on stderr, and reading goes on with the next lines.
TEST_F(Scratch, IncludeMissingOrEmptyName) {
    VarTbl t;
    testing::internal::CaptureStderr();
    tbl(t, 0, "#include " + at("gone") + "\na = 1\n#include\nb = 2", kxtest::realworld());
    const Text err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "\nread: can't find " + at("gone") + "\n\nread: can't find \n");
    EXPECT_EQ(items(t), (std::vector<Item>{{"a", "1", ""}, {"b", "2", ""}}));
}

// A file that includes itself, and two files that include each other, both stop at the nesting
// limit.
TEST_F(Scratch, IncludeCycleIsRefused) {
    writefile(at("self.tbl"), "n = 1\n#include " + at("self.tbl") + "\n");
    writefile(at("p.tbl"), "p = 1\n#include " + at("q.tbl") + "\n");
    writefile(at("q.tbl"), "q = 1\n#include " + at("p.tbl") + "\n");
    for (const Text f : {"self.tbl", "p.tbl"}) {
        VarTbl t;
        testing::internal::CaptureStderr();
        tbl(t, 0, "before = 1\n#include " + at(f) + "\nafter = 2", kxtest::realworld());
        const Text err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("#include nested deeper than"), Text::npos) << err;
        EXPECT_EQ(items(t).front(), (Item{"before", "1", ""}));
        EXPECT_EQ(items(t).back(), (Item{"after", "2", ""}));  // the rest is still read
    }
}

// An empty table writes just a newline. Names and values are padded to their column widths, and
// each item line ends right after "|" when its comment is empty. The second call keeps the earlier
// items and puts its own header first.
TEST(WrittenForm, ExactText) {
    VarTbl t;
    EXPECT_EQ(tblfile(t), "\n");
    tbl(t, 0, "Log off ! no log file\nVerbose = 0", kxtest::realworld());
    EXPECT_EQ(tblfile(t), "Log     = off | no log file\nVerbose = 0   |\n");
    tbl(t, 0, "| Settings of run 42\n|\nx = 1", kxtest::realworld());
    EXPECT_EQ(tblfile(t),
              "| Settings of run 42\n|\nLog     = off | no log file\nVerbose = 0   |\nx       = 1   |\n");
}

// The texts cover stacked separators, a name holding '|', a value holding several comment marks, a
// carriage return, a header-only text and empty text. Writing, reading back and writing again must
// give the same items, headers and text.
TEST_F(Scratch, WrittenFormReadsBackTheSame) {
    const std::vector<Text> texts = {
        "Log off ! no log file\nVerbose = 0",
        "| header one\n;header two\n!\na|b = 1\nc = =5\nd = == x\ne = .is\nf = ;\ng\nh = x  y   z ! c | d ; e\n",
        "a = 1\n#clear\nb = 2 |   three leading\nc = ends in cr\r\n",
        "n= 5\n#x = y\nq = .vorn z\nlong_name_here = short\ns = a value wider than the others here\n",
        "| only header\n",
        "",
    };
    for (const Text& text : texts) {
        VarTbl a;
        tbl(a, 0, text, kxtest::realworld());
        writefile(at("t.tbl"), tblfile(a));
        VarTbl b;
        tbl(b, 0, readlines(at("t.tbl"), kxtest::realworld()), kxtest::realworld());
        EXPECT_EQ(items(b), items(a)) << text;
        EXPECT_EQ(headers(b), headers(a)) << text;
        EXPECT_EQ(tblfile(b), tblfile(a)) << text;
    }
}
