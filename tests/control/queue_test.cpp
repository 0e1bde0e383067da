// The immediate rule, the form of the queue, the pending window's view and
// the split of a line, as tables of cases.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <vector>

#include "control/queue.h"

namespace kx {
namespace {

struct RuleCase {
    const char* line;
    bool front;
};

TEST(QueueRule, FrontOrBack) {
    const RuleCase cases[] = {
        {"show 5", false},
        {"PAUSE", true},
        {"quit", false},
        {"QUIT", true},
        {"Quit", true},              // a capitalised command word is no listed word
        {"continue", false},
        {"CONTINUE", true},
        {"Continue", true},
        {"follow ON", true},         // second word an immediate keyword
        {"follow on", false},
        {"set Log OFF", false},      // only the second word counts
        {"set OFF", true},
        {"| comment", false},
        {"; PAUSE now", true},
        {"# remark", true},          // no command at all: front, reported when it runs
        {"how now", false},          // ends the command word show: counts as known
        {"et x", false},             // ends set
        {"how PRINT", true},
        {"\t", true},                // a tab is no blank
        {"quit\r", true},            // the carriage return belongs to the word
        {" show 5", false},          // a leading blank left by the squeeze
        {"sets x", true},
        {"ON", true},
        {"get ", false},             // nothing but a blank after the word
    };
    for (const RuleCase& c : cases)
        EXPECT_EQ(goesfront(c.line, immediatewords(), commandwords()), c.front) << '"' << c.line << '"';
}

// The immediate words, as the rule searches them.
const Text Immediates = "ON OFF SET PRINT PAUSE QUIT CONTINUE FLUSH ";

// The table's words, in table order (its order and count are checked against
// the README's list by the table's own tests).
std::vector<Text> tablewords() {
    std::vector<Text> words;
    for (const CmdRow& row : cmdtable()) words.push_back(row.word);
    return words;
}

// The two texts the rule searches, whole and character for character: they
// are searched as plain text, so a word dropped, added or cased otherwise
// changes which lines jump the queue.
TEST(QueueRule, TheSearchTexts) {
    EXPECT_EQ(immediatewords(), Immediates);
    Text words;
    for (const Text& w : tablewords()) words += w + ' ';
    EXPECT_EQ(commandwords(), words);
}

Text upper(Text s) {
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return s;
}

constexpr bool F = true, B = false;  // front, back

// How a line of a word is queued, in the columns
// w, W, "w on", "w ON", "W on", "W ON", "get W" (W second, after a command word),
// w the word and W the word in upper case.
using WordRule = std::array<bool, 7>;

// Every word of the command table, in lower and in upper case, first on its
// line and second. The words that are the same in both cases ("|" and ";")
// stay known in upper case; the last column is where an immediate word differs.
TEST(QueueRule, EveryTableWordInBothCases) {
    //                          w  W  w on  w ON  W on  W ON  get W
    const WordRule word =      {B, F, B,    F,    F,    F,    B};
    const WordRule immediate = {B, F, B,    F,    F,    F,    F};
    const WordRule uncased =   {B, B, B,    F,    B,    F,    B};
    for (const Text& w : tablewords()) {
        const Text W = upper(w);
        const WordRule& rule = W == w ? uncased : Immediates.find(W + ' ') != Text::npos ? immediate : word;
        const Text lines[] = {w, W, w + " on", w + " ON", W + " on", W + " ON", "get " + W};
        for (std::size_t i = 0; i < std::size(lines); ++i)
            EXPECT_EQ(goesfront(lines[i], immediatewords(), commandwords()), rule[i]) << '"' << lines[i] << '"';
    }
}

struct QueueCase {
    const char* pending;  // the queue before
    const char* text;     // what the pass read
    const char* after;    // the queue after
    int immed;
};

TEST(QueueLines, FormOfTheQueue) {
    const QueueCase cases[] = {
        {"", "show 5\nPAUSE\n", "PAUSE\n\nshow 5", 1},
        {"", "A\nB\nC\n", "C\nB\nA\n", 3},                 // front lines run in reverse order
        {"", "get x\n", "\nget x", 0},                     // a back line into an empty queue
        {"get a", "get b\nQUIT\n", "QUIT\nget a\nget b", 1},
        {"", "show  5\n\n   \n\n", "\nshow 5", 0},         // blank lines dropped, blanks squeezed
        {"", "q\nb\nc", "c\nb\nq\n", 3},                   // a last line without its line feed
        {"", "x\ny\nz", "z\n\nx\ny", 1},                   // x and y end index and copy: known words
        {"", "set a 1\r\nquit\r\n", "quit\r\n\nset a 1\r", 1},
        {"\n", "", "", 0},                                 // a lone line feed goes
        {"", "   ", "", 0},
        // Front and back lines mixed, round what an earlier pass left.
        {"get a\nget b", "A\nget c\nB\nget d\n", "B\nA\nget a\nget b\nget c\nget d", 2},
        {"\nget a", "X\n", "X\nget a", 1},                  // the ring rule where front meets queue
        {"PAUSE\n", "get x\n", "PAUSE\nget x", 0},          // and where queue meets back
    };
    for (const QueueCase& c : cases) {
        CmdQueue q;
        q.LinesPending = c.pending;
        q.CmdText = c.text;
        queuelines(q, immediatewords(), commandwords(), 0);
        EXPECT_EQ(q.LinesPending, nodoublelf(c.after)) << '"' << c.text << '"';
        EXPECT_EQ(q.Immed, c.immed) << '"' << c.text << '"';
    }
}

// The queue rule as it reads, one line at a time: a front line put before
// the whole queue, a back line after it.
Text linebyline(Text pending, const Text& text, int& immed) {
    const Text t = squeeze(text);
    long lo = 0;
    for (Text line; !(line = getline(lo, EOL, t)).empty();) {
        if (line.find_first_not_of(' ') == Text::npos) continue;
        if (goesfront(line, immediatewords(), commandwords())) {
            pending = line + EOL + pending;
            ++immed;
        } else {
            pending = pending + EOL + line;
        }
    }
    return nodoublelf(pending);
}

// A long command text in several passes, lines taken off between them, gives
// the queue that the rule gives line by line.
TEST(QueueLines, ALongTextQueuesAsLineByLine) {
    const char* kinds[] = {"show %d", "PAUSE", "set Verbose = %d", "| comment %d", "follow ON", "  ",
                           "Show %d", "quit\r", "\t", "get x", "", "CONTINUE now", "how %d", "x"};
    Text text;
    char line[40];
    for (int i = 0; i < 3000; ++i) {
        std::snprintf(line, sizeof line, kinds[(i * 7 + i / 14) % 14], i);
        text += line;
        text += i % 5 == 0 ? "\n\n" : "\n";
    }
    CmdQueue q;
    std::size_t from = 0;
    for (const std::size_t cut : {std::size_t(7), text.size() / 3, text.size() - 2, text.size()}) {
        const Text part = text.substr(from, cut - from);
        from = cut;
        int immed = 0;
        const Text expect = linebyline(Text(queued(q)), part, immed);
        q.CmdText = part;
        q.Immed = 0;
        queuelines(q, immediatewords(), commandwords(), 0);
        ASSERT_EQ(q.LinesPending, expect) << "pass up to " << cut;
        EXPECT_EQ(q.Immed, immed);
        for (int k = 0; k < 3; ++k) takeline(q);
    }
}

TEST(QueueLines, NoDoubledLineFeedsTheTextTakenAsARing) {
    const std::pair<const char*, const char*> cases[] = {
        {"a\n\nb", "a\nb"}, {"\n", ""}, {"\n\n\n", ""}, {"\na", "\na"}, {"a\n", "a\n"},
        {"\na\n", "a\n"}, {"a\n\n\nb\n\nc", "a\nb\nc"}, {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(nodoublelf(in), out) << '"' << in << '"';
}

TEST(PendingView, EightLinesOf46Columns) {
    const std::string clear = "\x1b[H\x1b[2J";
    const std::string wide(60, 'w');
    struct Case {
        std::string queue, view;
    };
    const Case cases[] = {
        {"", clear},
        {"\nshow 5", clear + "\nshow 5"},
        {"PAUSE\n", clear + "PAUSE\n"},
        {"a  \nb", clear + "a\nb"},
        {wide, clear + std::string(46, 'w')},
        {std::string(45, 'x') + "  y", clear + std::string(45, 'x')},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10", clear + "1\n2\n3\n4\n5\n6\n7\n8"},
    };
    for (const Case& c : cases) EXPECT_EQ(pendingview(c.queue), c.view) << '"' << c.queue << '"';
}

TEST(TakeLine, FrontLineOffTheQueue) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"\nshow 5", "show 5", ""},
        {"PAUSE\nshow 5", "PAUSE", "show 5"},
        {"PAUSE\n", "PAUSE", ""},
        {"\n\na\nb\nc", "a", "b\nc"},
        {"", "", ""},
    };
    for (const auto& [queue, line, rest] : cases) {
        CmdQueue q;
        q.LinesPending = queue;
        EXPECT_EQ(takeline(q), line);
        EXPECT_EQ(queued(q), rest);
    }
}

// Lines taken one by one, with new lines queued between, come off in queue
// order, and the queue's view is always what is left, however its text is
// kept behind it.
TEST(TakeLine, OneByOneWithLinesQueuedBetween) {
    CmdQueue q;
    q.CmdText = "get 1\nget 2\nget 3\nget 4\nget 5\n";
    queuelines(q, immediatewords(), commandwords(), 0);
    EXPECT_EQ(takeline(q), "get 1");
    EXPECT_EQ(queued(q), "get 2\nget 3\nget 4\nget 5");
    EXPECT_EQ(pendingview(queued(q)), "\x1b[H\x1b[2Jget 2\nget 3\nget 4\nget 5");
    q.CmdText = "PAUSE\nget 6\n";
    queuelines(q, immediatewords(), commandwords(), 0);
    EXPECT_EQ(queued(q), "PAUSE\nget 2\nget 3\nget 4\nget 5\nget 6");
    Text all;
    for (Text line; !(line = takeline(q)).empty();) all += line + "|";
    EXPECT_EQ(all, "PAUSE|get 2|get 3|get 4|get 5|get 6|");
    EXPECT_TRUE(queueempty(q));
    EXPECT_EQ(q.LinesPending, "");
}

TEST(SplitLine, WordAndArgument) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"set Log on", "set", "Log on"},
        {"quit", "quit", ""},
        {" show 5", "show", "5"},
        {"dofile cmds ", "dofile", "cmds "},   // a trailing blank stays in the argument
        {"get x\r", "get", "x\r"},
        {"pipe a b  sort", "pipe", "a b  sort"},
        {"help", "help", ""},
    };
    for (const auto& [line, cmd, arg] : cases) {
        Text Cmd, Arg;
        splitline(line, Cmd, Arg);
        EXPECT_EQ(Cmd, cmd) << line;
        EXPECT_EQ(Arg, arg) << line;
    }
}

}  // namespace
}  // namespace kx
