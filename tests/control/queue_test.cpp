// The immediate rule, the form of the queue, the pending window's view and
// the split of a line, as tables of cases.
#include <gtest/gtest.h>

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

TEST(QueueRule, TheListsAreThoseOfTheCommandTable) {
    EXPECT_EQ(immediatewords().size(), 43u);
    EXPECT_EQ(commandwords().size(), 260u);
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
        Text q = queue;
        EXPECT_EQ(takeline(q), line);
        EXPECT_EQ(q, rest);
    }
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
