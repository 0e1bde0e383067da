// Every one of the 38 command words through the dispatcher of the real loop,
// on the fake outside world, each checked by an effect that no other word has.
#include <gtest/gtest.h>

#include <algorithm>

#include "lib/realworld.h"
#include "analyse/pairscene.h"
#include "control/cmdtable.h"
#include "control/fastloop.h"

namespace {

using kxtest::FastLoop;

struct WordCase {
    const char* word;
    const char* commands;  // the command file
    void (*check)(FastLoop& t);
    void (*prepare)(FastLoop& t) = nullptr;  // before the loop starts, after the defaults
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << c.word; }

class Word : public FastLoop, public testing::WithParamInterface<WordCase> {};

bool ran(FastLoop& t, const std::string& cmd) {
    const auto& c = t.fw.commands;
    return std::find(c.begin(), c.end(), cmd) != c.end();
}
std::string footer(FastLoop& t) { return FastLoop::slurp(t.dir / "paramfoot.qtf"); }
bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

void spit(const char* name, const std::string& text) { std::ofstream(name) << text; }

// The runs: 8001 a scattering run at position C, 8002 a direct beam.
void runs(FastLoop& t) {
    t.writerun(pairscene::sample(8001));
    t.writerun(pairscene::directbeam(8002));
}

const WordCase cases[] = {
    {"set", "set Foo = 1 | a comment\n", [](FastLoop& t) { EXPECT_EQ(t.value("Foo"), "1"); }},
    {"get", "set Foo = 7\nget Foo\n", [](FastLoop& t) { EXPECT_TRUE(contains(t.logwindow(), "Foo")) << t.logwindow(); }},
    {"readtbl", "readtbl in.tbl\n", [](FastLoop& t) { EXPECT_EQ(t.value("Bar"), "2"); },
     [](FastLoop&) { spit("in.tbl", "Bar = 2\n"); }},
    {"writetbl", "writetbl out.tbl\n",
     [](FastLoop& t) { EXPECT_TRUE(contains(FastLoop::slurp(t.dir / "out.tbl"), "SizeBS")); }},
    {"copy", "set A = 3\ncopy A B\n", [](FastLoop& t) { EXPECT_EQ(t.value("B"), "3"); }},
    {"eval", "set A = 3\nset B = 4\neval A + B C\n", [](FastLoop& t) { EXPECT_EQ(t.value("C"), "7"); }},
    {"index", "set L = 5 6 7\nset I = 2\nindex L I N\n", [](FastLoop& t) { EXPECT_EQ(t.value("N"), "6"); }},
    {"read", "read r.txt R\n", [](FastLoop& t) { EXPECT_EQ(t.value("R"), "hello"); },
     [](FastLoop&) { spit("r.txt", "hello\n"); }},
    {"write", "set W = abc\nwrite w.txt W\n",
     [](FastLoop& t) { EXPECT_TRUE(contains(FastLoop::slurp(t.dir / "w.txt"), "abc")); }},
    {"system", "system touch sys.flg\n", [](FastLoop& t) { EXPECT_TRUE(ran(t, "touch sys.flg")); }},
    {"pipe", "set P = abc\npipe P Q tr a-z A-Z\n", [](FastLoop& t) { EXPECT_EQ(t.value("Q"), "ABC"); }},
    {"show", "show 8001\n",
     [](FastLoop& t) {
         EXPECT_TRUE(t.k->Loop.Runs.Showing);
         EXPECT_EQ(t.logwindow(), "Shown: 8001\n");
     },
     runs},
    {"analyse", "analyse 8002 8001\n",
     [](FastLoop& t) {
         EXPECT_TRUE(t.k->Loop.Runs.Analysing);
         EXPECT_FALSE(t.k->Loop.Runs.Showing);
         EXPECT_EQ(*t.k->Run.Numor, 8001);  // the pair was read: the scattering run is the current one
     },
     runs},
    {"dofile", "dofile more.cmd\n", [](FastLoop& t) { EXPECT_EQ(t.value("D"), "9"); },
     [](FastLoop&) { spit("more.cmd", "set D = 9\n"); }},
    {"|", "| set X = 1\n",
     [](FastLoop& t) {
         EXPECT_FALSE(t.has("X"));
         EXPECT_EQ(t.processed(), "| set X = 1\nQUIT\n");
     }},
    {";", "; set X = 1\n",
     [](FastLoop& t) {
         EXPECT_FALSE(t.has("X"));
         EXPECT_EQ(t.processed(), "; set X = 1\nQUIT\n");
     }},
    {"follow", "follow\n", [](FastLoop& t) { EXPECT_EQ(t.value("Follow"), "on"); }},
    {"print", "print\n", [](FastLoop& t) { EXPECT_TRUE(ran(t, "buildpage")); }},
    {"pause", "pause\n", [](FastLoop& t) { EXPECT_EQ(t.value("Pause"), "on"); }},
    {"quit", "quit\n",
     [](FastLoop& t) {
         EXPECT_EQ(t.quits, 0);  // it ended the loop itself
         EXPECT_TRUE(contains(t.out, " ... kavex: quit\n"));
     }},
    // A back line would wait while paused: the capitalised word jumps the queue.
    {"continue", "Continue\n", [](FastLoop& t) { EXPECT_EQ(t.value("Pause"), "off"); },
     [](FastLoop& t) { kx::tbl(t.k->Tbl, 0, kx::Text("Pause on"), kxtest::realworld()); }},
    {"flush", "flush\nset Kept = 1\n",
     [](FastLoop& t) {
         EXPECT_FALSE(t.has("Kept")) << t.processed();
         EXPECT_TRUE(t.k->Loop.Runs.Numors.empty());
     },
     [](FastLoop& t) { t.k->Loop.Runs.Numors = {8001, 8002}; }},
    {"help", "help pause\n", [](FastLoop& t) { EXPECT_EQ(t.value("Pause"), "on"); }},
    {"about", "about\n", [](FastLoop& t) { EXPECT_TRUE(ran(t, kx::AboutCmd + "  &")); }},
    {"commands", "commands\n", [](FastLoop& t) { EXPECT_TRUE(ran(t, kx::CmdsCmd + "  &")); }},
    {"variables", "variables\n", [](FastLoop& t) { EXPECT_TRUE(ran(t, kx::VarsCmd + "  &")); }},
    {"files", "files\n", [](FastLoop& t) { EXPECT_TRUE(ran(t, kx::FilesCmd + "  &")); }},
    {"clearwater", "clearwater\n",
     [](FastLoop& t) {
         ASSERT_TRUE(t.k->Eff.EffMap);
         EXPECT_EQ(t.k->Eff.EffMap->v, std::vector<double>{0});
     },
     [](FastLoop& t) { t.k->Eff.EffMap = kx::Num::matrix(2, 2, {5, 5, 5, 5}); }},
    {"normalise", "show 8001\nnormalise\n",
     [](FastLoop& t) { EXPECT_EQ(t.logwindow(), "Shown: 8001\n: Normalised\n"); }, runs},
    {"background", "show 8001\nbackground\n",
     [](FastLoop& t) {
         EXPECT_TRUE(t.has("BackGround"));
         EXPECT_TRUE(contains(t.logwindow(), "\nBackground: "));
     },
     runs},
    {"getpeak", "show 8002\ngetpeak\n",
     [](FastLoop& t) {
         EXPECT_TRUE(t.has("Centre"));
         EXPECT_TRUE(t.has("Peak"));
         EXPECT_TRUE(contains(t.logwindow(), "\nCentre: "));
     },
     runs},
    {"saveecs", "show 8001\nsaveecs\n",
     [](FastLoop& t) {
         EXPECT_TRUE(t.k->Refs.C.ECSMap);
         EXPECT_TRUE(kxtest::fs::exists(t.dir / "ecsc.map"));
     },
     runs},
    {"subecs", "show 8001\nsaveecs\nset BackGround = 3\nset EmptyCellT = 2\nset SampleT = 1\nset CentreEC = 5 2\nsubecs\n",
     [](FastLoop& t) { EXPECT_TRUE(contains(footer(t), kx::TxtRDmEC)) << footer(t); }, runs},
    {"deteff", "show 8001\nclearwater\nset CentreEC = 5 2\nset AttW = 0.6\ndeteff\n",
     [](FastLoop& t) {
         EXPECT_TRUE(contains(footer(t), kx::TxtDetEff)) << footer(t);
         EXPECT_TRUE(kxtest::fs::exists(t.dir / "detector.map"));
         EXPECT_TRUE(t.has("CoefW"));
     },
     runs},
    {"fitwater", "show 8001\nfitwater\n",
     [](FastLoop& t) {
         EXPECT_TRUE(contains(footer(t), kx::TxtFitW)) << footer(t);
         EXPECT_TRUE(t.has("CoefW"));
     },
     runs},
    {"attqmask", "show 8001\nset CentreEC = 5 2\nset AttW = 0.6\nattqmask\n",
     [](FastLoop& t) {
         EXPECT_TRUE(t.has("CoefW"));
         EXPECT_TRUE(kxtest::fs::exists(t.dir / "refc.map"));  // the water maps of its position
         EXPECT_FALSE(kxtest::fs::exists(t.dir / "detector.map"));  // no efficiency: not deteff
         EXPECT_FALSE(contains(footer(t), kx::TxtFitW));
     },
     runs},
    {"makemask", "show 8001\nset Centre = 5 2\nmakemask\n",
     [](FastLoop& t) { EXPECT_TRUE(kxtest::fs::exists(t.dir / "wmaskc.map")); },
     [](FastLoop& t) {
         runs(t);
         t.k->Eff.EffDet = kx::Num::matrix(pairscene::R, pairscene::C,
                                           std::vector<double>(pairscene::R * pairscene::C, 1.0));
     }},
    {"getmaps", "getmaps\n",
     [](FastLoop& t) {
         ASSERT_TRUE(t.k->Refs.C.ECSMap);
         EXPECT_EQ(t.k->Refs.C.ECSMap->v, std::vector<double>(6, 7));
     },
     [](FastLoop&) { spit("ecsc.map", "7 7 7\n7 7 7\n"); }},
};

TEST_P(Word, HasItsOwnEffect) {
    const WordCase& c = GetParam();
    run(c.commands, c.prepare ? std::function<void()>([&] { c.prepare(*this); }) : std::function<void()>());
    c.check(*this);
    EXPECT_EQ(out.find("unrecognised"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Table, Word, testing::ValuesIn(cases), [](const auto& info) {
    std::string n;
    for (char ch : std::string(info.param.word)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n == "_" ? (info.param.word[0] == '|' ? std::string("bar") : std::string("semicolon")) : n;
});

// A line whose word is no command is echoed in its message, cut to a
// readable length: a word of a megabyte gives one short line saying how
// much of it was left out.
TEST_F(FastLoop, AnUnknownWordIsEchoedCutToAReadableLength) {
    const std::string word(1 << 20, 'w');
    run("x" + word + "\nquit\n");
    EXPECT_EQ(out, " ... kavex: unrecognised command: \ax" + std::string(kx::MessageMost - 1, 'w') + "... (" +
                       std::to_string(word.size() + 1 - kx::MessageMost) + " more characters)\n ... kavex: quit\n");
}

// Every word of the table has its case above, and every case names a word of the table.
TEST(Table, EveryWordHasACase) {
    std::vector<std::string> words, covered;
    for (const kx::CmdRow& row : kx::cmdtable()) words.push_back(row.word);
    for (const WordCase& c : cases) covered.push_back(c.word);
    EXPECT_EQ(words.size(), 38u);
    EXPECT_EQ(covered, words);
    EXPECT_EQ(kx::commandwords().size(), 260u);
}

}  // namespace
