// copy, eval, index and pipe on a real table, the shell commands run for real.
#include <gtest/gtest.h>

#include "lib/realworld.h"
#include "params/itemcmds.h"
#include "util/text.h"

using namespace kx;

namespace {

// The value and comment of the result item are trimmed at the end only; the value is "<absent>"
// when no row has that name, so a missing item can be told apart from one whose value is empty.
struct Outcome {
    Text value, comment, out, err;
};

// Runs one item command on a table made from setup and reports the item res.
Outcome run(const Text& setup, void (*cmd)(VarTbl&, int, const Text&, const World&), const Text& arg, const Text& res) {
    // Each call builds a fresh table with trace level 0, so the captured output holds only what
    // the command itself prints.
    VarTbl t;
    tbl(t, 0, setup, kxtest::realworld());
    // Capture starts before the command runs, so its not-found messages (stdout) and refusals
    // (stderr) end up in out and err.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    cmd(t, 0, arg, kxtest::realworld());
    Outcome o;
    o.err = testing::internal::GetCapturedStderr();
    o.out = testing::internal::GetCapturedStdout();
    // Names are compared after noblanks, so a NameTbl row padded with blanks still matches res.
    for (std::size_t i = 0; i < t.NameTbl.rows.size(); ++i)
        if (noblanks(t.NameTbl.rows[i]) == res) {
            o.value = dropend(' ', t.ValueTbl.rows[i]);
            o.comment = dropend(' ', t.CmntTbl.rows[i]);
            return o;
        }
    o.value = "<absent>";
    return o;
}

}  // namespace

TEST(Eval, Cases) {
    struct C {
        Text setup, arg, want;
    };
    // The expected text shows how results are written: reals to 7 significant digits (1 / 3 gives
    // "0.3333333", 123456789 + 1 gives "1.234568e+08"). "_1" reads as -1, a single number combines
    // with each element of a list, and an absent or empty operand gives an empty value.
    const std::vector<C> cases = {
        {"a = 1 2 3\nb = 10", "a + b c", "11 12 13"},
        {"a = 1 2 3\nb = 10", "b - a c", "9 8 7"},
        {"a = 1 2 3\nb = 10", "a x b c", "11 12 13"},
        {"a = 1 2 3\nb = 10", "a * b c", "10 20 30"},
        {"a = 1 2 3\nb = 4 5 6", "b - a c", "3 3 3"},
        {"a = 1\nb = 3", "a / b c", "0.3333333"},
        {"a = 5\nb = 7", "a - b c", "-2"},
        {"a = 1000000\nb = 10", "a * b c", "1e+07"},
        {"a = 2.5e-5\nb = _1", "a * b c", "-2.5e-05"},
        {"b = 10", "a + b c", ""},  // absent a: no numbers
        {"a =\nb = 3", "a + b c", ""},
        {"SampleT = 0.5\nEmptyCellT = 0.8", "SampleT / EmptyCellT Att", "0.625"},
        {"a = 123456789\nb = 1", "a + b c", "1.234568e+08"},  // results are reals: 7 digits
    };
    for (const auto& c : cases) {
        // The result name is the last word of the argument, e.g. "SampleT / EmptyCellT Att" gives
        // "Att".
        const Text res = c.arg.substr(c.arg.rfind(' ') + 1);
        EXPECT_EQ(run(c.setup, eval, c.arg, res).value, c.want) << c.arg << " with " << c.setup;
    }
    // The not-found message goes to stdout, not stderr.
    EXPECT_EQ(run("b = 10", eval, "a + b c", "c").out, " ... tbl: a not found\n");
}

TEST(Eval, RefusedCasesLeaveResultUnchanged) {
    struct C {
        Text setup, arg, errpart;
    };
    // Each setup already holds c = kept. A refused evaluation must leave that value alone and put
    // a message on stderr: a zero anywhere in the divisor, a word that is not a number, or lists
    // of 2 and 3 numbers.
    const std::vector<C> cases = {
        {"a = 1 2\nb = 0 1\nc = kept", "a / b c", "division by zero"},
        {"a = 0\nb = 0\nc = kept", "a / b c", "division by zero"},
        {"a = 1 x\nb = 1\nc = kept", "a + b c", "no number"},
        {"a = 1 2\nb = 1 2 3\nc = kept", "a + b c", "numbers"},
    };
    for (const auto& c : cases) {
        const Outcome o = run(c.setup, eval, c.arg, "c");
        EXPECT_EQ(o.value, "kept") << c.arg;
        EXPECT_NE(o.err.find(c.errpart), Text::npos) << o.err;
    }
}

TEST(Index, Cases) {
    struct C {
        Text setup, want;
    };
    // Indices count from 1 and may repeat ("3 1 1" gives 30 10 10). 2.9 picks the second element,
    // so fractions are cut, not rounded. An empty index list gives an empty result.
    const std::vector<C> cases = {
        {"v = 10 20 30\ni = 3 1 1", "30 10 10"},
        {"v = 10 20 30\ni = 2.9", "20"},
        {"v = 10 20 30\ni =", ""},
        {"v = 0.5 1.5\ni = 2 2", "1.5 1.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.setup, index, "v i r", "r").value, c.want) << c.setup;
    // The indices 0, 4 (past the 3 elements), -1 and a non-number each leave r as "kept" and print
    // something on stderr.
    for (const Text i : {"0", "4", "1 _1", "x"}) {
        const Outcome o = run("v = 10 20 30\ni = " + i + "\nr = kept", index, "v i r", "r");
        EXPECT_EQ(o.value, "kept") << i;
        EXPECT_NE(o.err, "") << i;
    }
}

TEST(Copy, Cases) {
    Outcome o = run("a = 1 2 ! one", copy, "a b", "b");
    EXPECT_EQ(o.value, "1 2");
    // The comment travels with the value, and the blanks after the mark shrink to one: "!
    // spaced" comes out as " spaced".
    EXPECT_EQ(o.comment, " one");
    o = run("a = 1 2 !    spaced", copy, "a b", "b");
    EXPECT_EQ(o.comment, " spaced");
    o = run("a = 7", copy, "a b", "b");
    EXPECT_EQ(o.comment, "");
    // A missing source prints not-found and still empties b: the old value and the comment "c" are
    // both gone.
    o = run("b = old | c", copy, "nothere b", "b");
    EXPECT_EQ(o.out, " ... tbl: nothere not found\n");
    EXPECT_EQ(o.value, "");
    EXPECT_EQ(o.comment, "");
    o = run("EmptyCellTC = 0.8 | closed", copy, "EmptyCellTC EmptyCellT", "EmptyCellT");
    EXPECT_EQ(o.value, "0.8");
}

TEST(PipeItem, Cases) {
    struct C {
        Text setup, arg, value, comment;
    };
    // The value goes through the shell command. Output lines are joined by a blank, and a '|' or
    // ';' in the output splits off the comment. The command is the whole rest of the argument,
    // pipes and ';' included. Without a command the result is empty.
    const std::vector<C> cases = {
        {"a = x  y\nw = longer value", "a b cat", "x  y", ""},
        {"a = x", "a b printf 'x\\ny\\n'", "x y", ""},
        {"a = x", "a b echo '1|2'", "1", "2"},
        {"a = x", "a b", "", ""},
        {"a = abc", "a b  tr a-z A-Z", "ABC", ""},  // further blanks before the command stay
        {"a = 3 4", "a b wc -w | tr -d ' '", "2", ""},
        {"a = q", "a b printf '\\tlead'; echo ' ;semi'", "lead", "semi"},
    };
    for (const auto& c : cases) {
        const Outcome o = run(c.setup, pipeitem, c.arg, "b");
        EXPECT_EQ(o.value, c.value) << c.arg;
        EXPECT_EQ(o.comment, c.comment) << c.arg;
    }
    EXPECT_EQ(run("", pipeitem, "gone b cat", "b").out, " ... tbl: gone not found\n");
}

// Each command given fewer names than it needs must print "item names missing" and leave both rows
// in place.
TEST(ItemCommands, MissingNamesChangeNothing) {
    struct C {
        void (*cmd)(VarTbl&, int, const Text&, const World&);
        Text arg;
    };
    const std::vector<C> cases = {{copy, "a"}, {copy, ""}, {eval, "a + b"}, {index, "a b"}, {pipeitem, "a"}};
    for (const auto& c : cases) {
        VarTbl t;
        tbl(t, 0, "a = 1\nb = 2", kxtest::realworld());
        testing::internal::CaptureStdout();
        c.cmd(t, 0, c.arg, kxtest::realworld());
        const Text out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("item names missing"), Text::npos) << c.arg;
        EXPECT_EQ(t.NameTbl.rows.size(), 2u) << c.arg;
    }
}
