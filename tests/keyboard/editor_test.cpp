// The line editor fed key by key, as the terminal delivers them: what it writes
// (terminal, standard output, standard error, in order) and the line it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyboard/editor.h"

namespace {

using kx::Dest;
using kx::LineEditor;
using kx::Text;
using kx::Write;

const Text P = "kavex: ";
const Text S7 = "\x1b" "7";
const Text R8 = "\x1b" "8";
const Text Up = "\x1b[A", Down = "\x1b[B", Right = "\x1b[C", Left = "\x1b[D";
const Text Bs = "\b", Del = "\x7f";

Write T(Text t) { return {Dest::Term, std::move(t)}; }
Write O(Text t) { return {Dest::Out, std::move(t)}; }
const Write Bel{Dest::Err, "\a"};

// Echo of one typed character at the end of the line.
Write echo(char c) { return T(Text(1, c) + S7 + R8); }

std::string show(const std::vector<Write>& ws) {
    std::string s;
    for (const auto& w : ws) {
        s += w.to == Dest::Term ? "term[" : w.to == Dest::Out ? "out[" : "err[";
        for (unsigned char c : w.text) {
            if (c < 32 || c >= 127) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\%02x", c);
                s += buf;
            } else {
                s += static_cast<char>(c);
            }
        }
        s += "] ";
    }
    return s;
}

// A fresh editor past its prompt and xterm's window-id line.
LineEditor started() {
    LineEditor e(P);
    e.begin();
    e.feed("5e0000a\n");
    return e;
}

std::vector<Write> feedAll(LineEditor& e, const std::vector<Text>& keys) {
    std::vector<Write> all;
    for (const auto& k : keys) {
        auto w = e.feed(k);
        all.insert(all.end(), w.begin(), w.end());
    }
    return all;
}

std::vector<Text> chars(const Text& s) {
    std::vector<Text> v;
    for (char c : s) v.emplace_back(1, c);
    return v;
}

std::vector<Text> operator+(std::vector<Text> a, const std::vector<Text>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct KeyCase {
    const char* name;
    std::vector<Text> keys;
    std::vector<Write> writes;  // every write after the keys of `setup`
    Text line;
    long cursor;
    bool ended = false;
    std::vector<Text> setup = {};  // keys fed first, their writes not checked
};

TEST(LineEditor, KeysTable) {
    const std::vector<KeyCase> cases = {
        {"typing a command and Enter",
         chars("show 5") + std::vector<Text>{"\r"},
         {echo('s'), echo('h'), echo('o'), echo('w'), echo(' '), echo('5'), T("\r\n"),
          O("show 5\n"), T(P)},
         "", 0},
        {"Backspace and Left at the start write nothing", {Bs, Left}, {}, "", 0},
        {"Delete at the end writes nothing", {Del}, {}, "ab", 2, false, {"a", "b"}},
        {"Left then Backspace", {Left, Bs}, {T("\b"), T("\b" + S7 + "b" + " " + R8)}, "b", 0,
         false, {"a", "b"}},
        {"Right at the end appends a blank", {Right}, {T("\x1b[C")}, "ab ", 3, false, {"a", "b"}},
        {"Right inside the line only moves", {Left, Left, Right}, {T("\b"), T("\b"), T("\x1b[C")},
         "ab", 1, false, {"a", "b"}},
        {"Delete under the cursor", {Left, Left, Del}, {T("\b"), T("\b"), T(S7 + "c " + R8)}, "ac",
         1, false, {"a", "b", "c"}},
        {"insert in the middle redraws the rest", {Left, "b"}, {T("\b"), T("b" + S7 + "c" + R8)},
         "abc", 2, false, {"a", "c"}},
        {"several characters in one read are inserted together", {"xyz"}, {T("xyz" + S7 + R8)},
         "xyz", 3},
        {"Escape alone waits, then x and y are refused", {"\x1b", "x", "y"}, {Bel}, "ab", 2, false,
         {"a", "b"}},
        {"Left and Backspace in one read", {Left + Bs}, {T("\b"), T("\b" + S7 + "b" + " " + R8)}, "b", 0,
         false, {"a", "b"}},
        {"cursor keys, Delete, Backspace and Enter in one read", {Left + Left + Del + Bs + "\r"},
         {T("\b"), T("\b"), T(S7 + "c " + R8), T("\b" + S7 + "c " + R8), T("\r\n"), O("c\n"), T(P)}, "", 0,
         false, {"a", "b", "c"}},
        {"Escape sequence split over reads", {"\x1b", "[", "D"}, {T("\b")}, "ab", 1, false,
         {"a", "b"}},
        {"end of input while collecting an escape", {"\x1b", ""}, {}, "a", 1, true, {"a"}},
        {"unknown escape sequences ring the bell", {"\x1b[3~", "\x1bOA", "\x1b[Z"},
         {Bel, Bel, Bel}, "", 0},
        {"a control character is refused alone, the text around it taken", {"\x01", "a\tb", "\n"},
         {Bel, echo('a'), Bel, echo('b'), Bel}, "ab", 2},
        {"text, Left and text in one read", {"ab" + Left + "x"},
         {T("ab" + S7 + R8), T("\b"), T("x" + S7 + "b" + R8)}, "axb", 2},
        {"bytes above 127 are ordinary", {"\xc3\xa9"}, {T("\xc3\xa9" + S7 + R8)}, "\xc3\xa9", 2},
        {"a pasted line with its Enter is inserted and sent", {"set a = 1\r"},
         {T("set a = 1" + S7 + R8), T("\r\n"), O("set a = 1\n"), T(P)}, "", 0},
        {"a CR inside a read finishes the line there", {"a\rb"},
         {echo('a'), T("\r\n"), O("a\n"), T(P), echo('b')}, "b", 1},
        {"an empty line is sent as a line feed", {"\r"}, {T("\r\n"), O("\n"), T(P)}, "", 0},
        {"a line ending in quit is sent and ends", {"\r"}, {T("\r\n"), O("ex quit\n")}, "ex quit",
         7, true, {"ex quit"}},
        {"exit ends", {"exit\r"}, {T("exit" + S7 + R8), T("\r\n"), O("exit\n")}, "exit", 4, true},
        {"Quit does not end", {"Quit\r"}, {T("Quit" + S7 + R8), T("\r\n"), O("Quit\n"), T(P)}, "",
         0},
        {"quit and a blank does not end", {"\r"}, {T("\r\n"), O("quit \n"), T(P)}, "", 0, false,
         {"quit "}},
        {"a line shorter than four characters never ends", {"xit\r", "it\r"},
         {T("xit" + S7 + R8), T("\r\n"), O("xit\n"), T(P), T("it" + S7 + R8), T("\r\n"), O("it\n"),
          T(P)},
         "", 0},
        {"Up with an empty history shows an empty line", {Up},
         {T("\r" + P + "  "), T("\r" + P)}, "", 0, false, {"a", "b"}},
        {"nothing is read after the end", {"a", "b"}, {}, "quit", 4, true, {"quit\r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineEditor e = started();
        feedAll(e, c.setup);
        auto got = feedAll(e, c.keys);
        EXPECT_EQ(show(got), show(c.writes));
        EXPECT_EQ(e.line(), c.line);
        EXPECT_EQ(e.cursor(), c.cursor);
        EXPECT_EQ(e.ended(), c.ended);
    }
}

// Keys that arrive together (typed quickly on a loaded machine, or pasted)
// are each taken in order: what each row sends to kavex, whether the bell
// rings, and the line left. The same bytes one per read do the same.
struct ReadCase {
    const char* name;
    std::vector<Text> reads;  // usually one
    std::vector<Text> sent;   // lines sent, without their line feeds
    bool bell;
    Text line;
    long cursor;
    std::vector<Text> setup = {};
    bool ended = false;
};

struct Outcome {
    std::vector<Text> sent;
    long bells = 0;
};

Outcome outcome(const std::vector<Write>& ws) {
    Outcome o;
    for (const auto& w : ws) {
        if (w.to == Dest::Out) o.sent.push_back(w.text.substr(0, w.text.size() - 1));
        if (w.to == Dest::Err) ++o.bells;
    }
    return o;
}

TEST(LineEditor, KeysInOneReadTable) {
    const std::vector<Text> stored = {"show 5\r"};
    const std::vector<ReadCase> cases = {
        {"ab Backspace", {"ab" + Bs}, {}, false, "a", 1},
        {"ab Delete: nothing right of the cursor, and no character", {"ab" + Del}, {}, false, "ab", 2},
        {"ab Left x", {"ab" + Left + "x"}, {}, false, "axb", 2},
        {"abc Left Left Delete", {"abc" + Left + Left + Del}, {}, false, "ac", 1},
        {"x Up: the history in the same read", {"x" + Up}, {}, false, "show 5", 6, stored},
        {"show 1 Delete Enter", {"show 1" + Del + "\r"}, {"show 1"}, false, "", 0},
        {"text Enter text Enter: two lines", {"one\rtwo\r"}, {"one", "two"}, false, "", 0},
        {"both stored, newest first", {"one\rtwo\r" + Up + Up}, {"one", "two"}, false, "one", 3},
        {"a pasted line over two reads", {"show 1001-", "1003\rshow"}, {"show 1001-1003"}, false, "show",
         4},
        {"an unknown sequence between text", {"a\x1b[5~b"}, {}, true, "ab", 2},
        {"a sequence with parameters between text", {"a\x1b[1;5Cb\r"}, {"ab"}, true, "", 0},
        {"ESC O and a letter between text", {"a\x1bOPb"}, {}, true, "ab", 2},
        {"a line feed between text", {"a\nb\r"}, {"ab"}, true, "", 0},
        {"Escape alone, then Up", {"\x1b" + Up}, {}, true, "show 5", 6, stored},
        {"Escape then Enter: the line is still sent", {"ab\x1b\r"}, {"ab"}, true, "", 0},
        {"a sequence cut short by Delete", {"abc" + Left + Left + "\x1b[" + Del}, {}, true, "ac", 1},
        {"a cursor key split over reads, text on both sides", {"ab\x1b[", "Dx"}, {}, false, "axb", 2},
        {"a sequence with parameters split over reads", {"a\x1b[1;", "5Cb"}, {}, true, "ab", 2},
        {"a line ending in quit ends: the rest is not taken", {"ex quit\rshow 1\r"}, {"ex quit"}, false,
         "ex quit", 7, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineEditor e = started();
        feedAll(e, c.setup);
        const Outcome got = outcome(feedAll(e, c.reads));
        EXPECT_EQ(got.sent, c.sent);
        EXPECT_EQ(got.bells > 0, c.bell);
        EXPECT_EQ(e.line(), c.line);
        EXPECT_EQ(e.cursor(), c.cursor);
        EXPECT_EQ(e.ended(), c.ended);

        LineEditor each = started();
        feedAll(each, c.setup);
        Text all;
        for (const auto& r : c.reads) all += r;
        const Outcome one = outcome(feedAll(each, chars(all)));
        EXPECT_EQ(one.sent, got.sent) << "one character per read";
        EXPECT_EQ(one.bells, got.bells) << "one character per read";
        EXPECT_EQ(each.line(), e.line()) << "one character per read";
        EXPECT_EQ(each.history(), e.history()) << "one character per read";
    }
}

TEST(LineEditor, PromptThenFirstReadDropped) {
    LineEditor e(P);
    EXPECT_EQ(show(e.begin()), show({T(P)}));
    EXPECT_TRUE(e.feed("abc").empty());  // xterm's window-id line
    EXPECT_EQ(e.line(), "");
    EXPECT_EQ(show(e.feed("d")), show({echo('d')}));
    EXPECT_EQ(e.feed("").size(), 0u);
    EXPECT_TRUE(e.ended());

    LineEditor gone(P);
    gone.begin();
    gone.feed("");  // the window went before it said anything
    EXPECT_TRUE(gone.ended());
}

// One walk through the history: each step is a read and the line shown after it.
struct Step {
    Text key;
    Text shown;
};

TEST(LineEditor, HistoryTranscript) {
    LineEditor e = started();
    const std::vector<Step> steps = {
        {"a\r", ""}, {"b\r", ""}, {"c\r", ""},
        // Up walks back from the newest and stays on an empty line past the oldest.
        {Up, "c"}, {Up, "b"}, {Up, "a"}, {Up, ""}, {Up, ""},
        // Down from past the oldest starts again at the oldest, which the cursor
        // arithmetic shows twice, and stays on an empty line past the newest.
        {Down, "a"}, {Down, "a"}, {Down, "b"}, {Down, "c"}, {Down, ""}, {Down, ""},
        // Up from past the newest shows the newest (again twice); what was typed is replaced.
        {Up, "c"}, {"zz", "czz"}, {Up, "c"}, {Up, "b"},
        // Finishing a recalled line stores it again as the newest.
        {"\r", ""},
        // Turning round in the middle shows the line shown last once more.
        {Up, "b"}, {Up, "c"}, {Down, "c"}, {Down, "b"}, {Up, "b"}, {Up, "c"},
        {"\r", ""},
        // Empty lines are stored but never shown.
        {"\r", ""}, {"\r", ""}, {"d\r", ""}, {Up, "d"}, {Up, "c"}, {"2", "c2"},
        {"\r", ""},
        // Lines with login or password (any case) are sent, not stored.
        {"rlogin host\r", ""}, {"my PassWord\r", ""}, {Up, "c2"},
        // Down at a new prompt shows an empty line.
        {"\r", ""}, {Down, ""},
    };
    long k = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE("step " + std::to_string(++k));
        e.feed(s.key);
        EXPECT_EQ(e.line(), s.shown);
        EXPECT_EQ(e.cursor(), static_cast<long>(s.shown.size()));
    }
}

TEST(LineEditor, UpRedrawsOverTheOldLine) {
    LineEditor e = started();
    feedAll(e, {"show 12\r", "ab"});
    EXPECT_EQ(show(e.feed(Up)), show({T("\r" + P + "  "), T("\r" + P + "show 12")}));
    EXPECT_EQ(show(e.feed(Up)), show({T("\r" + P + "       "), T("\r" + P)}));
}

TEST(LineEditor, HistoryKeepsTheLastHundred) {
    LineEditor e = started();
    for (int i = 1; i <= 101; ++i) e.feed("line" + std::to_string(i) + "\r");
    EXPECT_EQ(e.stored(), 101);
    // The oldest is gone, the hundred newest are kept in the order typed.
    Text kept;
    for (int i = 2; i <= 101; ++i) kept += "line" + std::to_string(i) + "\r";
    EXPECT_EQ(e.history(), kept);
    for (int i = 101; i >= 2; --i) {
        e.feed(Up);
        ASSERT_EQ(e.line(), "line" + std::to_string(i));
    }
    e.feed(Up);
    EXPECT_EQ(e.line(), "");

    // Empty lines in front of the oldest go with it when it is dropped.
    LineEditor f = started();
    f.feed("\r");
    f.feed("\r");
    for (int i = 1; i <= 98; ++i) f.feed("x" + std::to_string(i) + "\r");
    EXPECT_EQ(f.history().substr(0, 4), "\r\rx1");
    f.feed("last\r");  // the 101st line
    EXPECT_EQ(f.history().substr(0, 3), "x2\r");
}

TEST(LineEditor, GetPrevLineWalksBackwards) {
    // The reverse scan of getline over "ab" CR "cd" CR, cursor mirrored.
    const Text h = "ab\rcd\r";
    struct {
        long from;
        Text line;
        long to;
    } cases[] = {{6, "cd", 2}, {2, "ab", -2}, {0, "", -2}, {-2, "", -2}, {8, "cd", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        long lo = c.from;
        EXPECT_EQ(kx::getprevline(lo, '\r', h), c.line);
        EXPECT_EQ(lo, c.to);
    }
}

}  // namespace
