// Every command word of the table through the dispatcher of the real loop,
// on the fake outside world, each checked by an effect that no other word
// has; the README's list and the help page of the commands against the
// table; and a row of the fault harness for every command that writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "lib/realworld.h"
#include "analyse/pairscene.h"
#include "control/cmdtable.h"
#include "control/fastloop.h"
#include "lib/faultharness.h"
#include "platform/processes.h"
#include "util/shelltext.h"

namespace {

using kxtest::FastLoop;
namespace fs = std::filesystem;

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
    EXPECT_EQ(covered, words);
}

std::vector<std::string> tablewords() {
    std::vector<std::string> words;
    for (const kx::CmdRow& row : kx::cmdtable()) words.push_back(row.word);
    return words;
}

std::string sourcefile(const char* name) { return FastLoop::slurp(fs::path(KX_SOURCE_DIR) / name); }

std::string joined(const std::vector<std::string>& words) {
    std::string all;
    for (const std::string& w : words) all += (all.empty() ? "" : " ") + w;
    return all;
}

// What a list of words in a text lacks of the table's, and what it has that
// the table has not; the order, when only that differs. Empty when the same.
std::string differs(const std::vector<std::string>& listed, const std::vector<std::string>& table) {
    std::vector<std::string> missing, extra;
    for (const std::string& w : table)
        if (std::count(listed.begin(), listed.end(), w) != 1) missing.push_back(w);
    for (const std::string& w : listed)
        if (std::find(table.begin(), table.end(), w) == table.end()) extra.push_back(w);
    std::string said;
    if (!missing.empty()) said += "\nnot listed once: " + joined(missing);
    if (!extra.empty()) said += "\nno command word: " + joined(extra);
    for (std::size_t i = 0; said.empty() && i < listed.size(); ++i)
        if (listed[i] != table[i])
            said = "\nanother order than the table's: word " + std::to_string(i + 1) + " is " + listed[i] +
                   ", the table's " + table[i];
    return said;
}

// The README's Commands section gives the count and the list of the table's
// words in table order (the order of the queue rule's text).
TEST(Table, TheReadmeGivesTheCountAndTheWordsOfTheTable) {
    const std::string readme = sourcefile("README.md");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(readme, m, std::regex(R"(The (\d+) command words: `([^`]*)`)")))
        << "README.md has no line \"The N command words: `...`\"";
    std::vector<std::string> listed;
    std::istringstream words(m[2].str());
    for (std::string w; words >> w;) listed.push_back(w);
    EXPECT_EQ(m[1].str(), std::to_string(kx::cmdtable().size())) << "README.md gives another count than the table's";
    EXPECT_EQ(differs(listed, tablewords()), "") << "README.md's command words against the table";
}

// The help page of the commands (installation/work/kavexcmdC.ps) shows every
// word of the table, and each of its command lines begins with one.
TEST(Table, TheHelpPageShowsEveryWordAndBeginsEachLineWithOne) {
    std::istringstream page(sourcefile("installation/work/kavexcmdC.ps"));
    const std::vector<std::string> table = tablewords();
    std::set<std::string> shown;
    std::vector<std::string> notcommands;
    std::size_t lines = 0;
    for (std::string line; std::getline(page, line);) {
        // A command line is one PostScript string shown by L: "(TEXT) L".
        if (line.size() < 4 || line.front() != '(' || line.compare(line.size() - 3, 3, ") L") != 0) continue;
        std::string text;
        for (std::size_t i = 1; i + 3 < line.size(); ++i) {
            if (line[i] == '\\' && i + 4 < line.size()) ++i;  // \( and \) stand for the brackets
            text += line[i];
        }
        std::istringstream words(text);
        std::string first;
        if (!(words >> first)) continue;  // an empty line between groups
        ++lines;
        if (std::find(table.begin(), table.end(), first) == table.end()) notcommands.push_back(first);
        shown.insert(first);
        for (std::string w; words >> w;) shown.insert(w.size() > 1 && w.back() == ',' ? w.substr(0, w.size() - 1) : w);
    }
    ASSERT_GT(lines, 0u) << "the help page has no command lines";
    std::vector<std::string> unshown;
    for (const std::string& w : table)
        if (!shown.count(w)) unshown.push_back(w);
    EXPECT_EQ(joined(unshown), "") << "command words the help page does not show";
    EXPECT_EQ(joined(notcommands), "") << "help page lines that begin with no command word";
}

// Every command that the table flags as writing is walked by a row of the
// fault harness (lib/faultrows.h), and every row there by its program: the
// slices of each row are among the tests that its program lists.
TEST(Table, EveryWriterHasAFaultRowAndEveryRowIsWalked) {
    std::set<std::string> covered;
    for (const kxtest::FaultRow& r : kxtest::faultrows())
        for (const char* w : r.words) {
            covered.insert(w);
            EXPECT_NE(kx::findcmd(w), nullptr) << "row " << r.row << " walks " << w << ", no command word";
        }
    std::vector<std::string> unwalked;
    for (const kx::CmdRow& row : kx::cmdtable())
        if ((row.flags & kx::CmdRow::Writes) && !covered.count(row.word)) unwalked.push_back(row.word);
    EXPECT_EQ(joined(unwalked), "") << "commands flagged as writing that no row of the fault harness walks";

    // Each program's tests, as FIXTURE/SLICE (the programs are built beside this one).
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    std::map<std::string, std::set<std::string>> listed;
    for (const kxtest::FaultRow& r : kxtest::faultrows()) {
        if (listed.count(r.program)) continue;
        std::set<std::string>& tests = listed[r.program];
        std::istringstream out(kx::pipe(kx::shellword((bin / r.program).string()) + " --gtest_list_tests 2>&1", ""));
        std::string fixture;
        for (std::string line; std::getline(out, line);) {
            if (!line.empty() && line[0] != ' ' && line.back() == '.') {
                const std::size_t slash = line.rfind('/');
                fixture = line.substr(slash == std::string::npos ? 0 : slash + 1);
                fixture.pop_back();
            } else if (line.rfind("  ", 0) == 0 && line.find('/') != std::string::npos) {
                const std::size_t at = line.find('/') + 1;
                tests.insert(fixture + "/" + line.substr(at, line.find_first_of(" #", at) - at));
            }
        }
        EXPECT_FALSE(tests.empty()) << r.program << " lists no tests: is it built beside " << bin << "?";
    }
    std::vector<std::string> notwalked;
    for (const kxtest::FaultRow& r : kxtest::faultrows())
        for (const kxtest::FaultSlice& s : kxtest::slices(r))
            if (!listed[r.program].count(r.fixture + std::string("/") + kxtest::slicenameof(s))) {
                notwalked.push_back(std::string(r.program) + " " + r.fixture + " " + r.row);
                break;
            }
    EXPECT_EQ(notwalked, std::vector<std::string>{}) << "rows of the fault harness that their program does not walk";
}

}  // namespace
