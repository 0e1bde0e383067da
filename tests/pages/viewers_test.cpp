// The viewer step and the pacing of map pictures, with an injected clock,
// process lookup and shell.
#include <gtest/gtest.h>

#include "control/cmdloop.h"
#include "lib/fakeworld.h"
#include "lib/pagescratch.h"
#include "pages/graph.h"
#include "pages/iqpage.h"
#include "pages/killxv.h"
#include "pages/mappic.h"
#include "platform/files.h"
#include "platform/proc.h"

namespace {

using kx::Viewer;
using kxtest::FakeWorld;

TEST(ViewerTexts, StartCommandsAndLookupTexts) {
    struct Row { Viewer w; std::size_t call, lookup; const char* quoted; };
    const Row rows[] = {
        {Viewer::Map, 86, 84, "xv -name \"Kavex: I(x,y)\" runmap.ps -acrop -raw -ge 395x395+10+10 -poll -im -ig +2000+0"},
        {Viewer::Param, 83, 81, "xv -name \"Kavex: Parameters\" param.ps -acrop -raw -ge +413+10 -poll -im -ig +2000+0"},
        {Viewer::Iq, 92, 90, "xv -name \"Kavex: I(q)\" radial.ps -acrop -rotate -90 -ge 591x310+10+428 -poll -im -ig +2000+0"},
    };
    std::vector<std::string> heads;
    for (const Row& r : rows) {
        EXPECT_EQ(kx::xvcall(r.w), r.quoted);
        EXPECT_EQ(kx::xvcall(r.w).size(), r.call);
        EXPECT_EQ(kx::xvlookup(r.w).size(), r.lookup);
        std::string unquoted = r.quoted;
        std::erase(unquoted, '"');
        EXPECT_EQ(kx::xvlookup(r.w), unquoted);
        heads.push_back(kx::xvlookup(r.w).substr(0, 55));
    }
    // The lookup sees only 55 characters: they must tell the viewers apart.
    EXPECT_NE(heads[0], heads[1]);
    EXPECT_NE(heads[0], heads[2]);
    EXPECT_NE(heads[1], heads[2]);
}

TEST(ViewerStep, Cases) {
    struct Case {
        const char* what;
        Viewer w;
        std::vector<std::vector<long>> answers;
        bool started;
        std::vector<double> sleeps;
        const char* printed;
        long slot;
        int delay;  // DelayXV afterwards, from 0
        bool nodisplay = false;
        bool stopping = false;  // a stop signal has come
    };
    const Case cases[] = {
        {"already running", Viewer::Map, {{123}}, false, {}, "", 0, 0},
        {"started, one found", Viewer::Map, {{}, {555}}, true, {0.2}, "", 555, 10},
        {"started param viewer", Viewer::Param, {{}, {556}}, true, {0.2}, "", 556, 0},
        {"nothing found twice", Viewer::Iq, {{}, {}, {}}, true, {0.2, 0.5}, "", 0, 0},
        {"two found, then two", Viewer::Iq, {{}, {11, 12}, {13, 14}}, true, {0.2, 0.5},
         "     11     12\n     13     14\n", 13, 0},
        {"none, then one late", Viewer::Map, {{}, {}, {77}}, true, {0.2, 0.5}, "     77\n", 77, 10},
        // Nothing is looked up or started, and a viewer that never starts owes no start's time.
        {"no display", Viewer::Map, {{}, {555}}, false, {}, "", 0, 0, true},
        // The session is ending: a viewer started now would outlive it.
        {"stop signal, none running", Viewer::Map, {{}, {555}}, false, {}, "", 0, 0, false, true},
        {"stop signal, one running", Viewer::Iq, {{42}}, false, {}, "", 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeWorld fw;
        fw.answers.assign(c.answers.begin(), c.answers.end());
        kx::XvState xv;
        xv.NoDisplay = c.nodisplay;
        kx::World env = fw.env();
        env.stopping = [&c] { return c.stopping; };
        testing::internal::CaptureStdout();
        kx::startxv(xv, 0, c.w, env);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        ASSERT_EQ(fw.commands.size(), c.started ? 1u : 0u);
        if (c.started) {
            EXPECT_EQ(fw.commands[0], kx::xvcall(c.w) + " &");
        }
        for (const auto& l : fw.lookups) EXPECT_EQ(l, kx::xvlookup(c.w));
        if (c.nodisplay) {
            EXPECT_TRUE(fw.lookups.empty());
        }
        EXPECT_EQ(fw.sleeps, c.sleeps);
        EXPECT_EQ(xv.ShProcN[static_cast<int>(c.w)], c.slot);
        EXPECT_EQ(xv.DelayXV, c.delay);
    }
}

TEST(ViewerTexts, AStartingShellIsFoundByItsQuotedCommandAndTheViewerIsNot) {
    const char* viewer = "xv -name Kavex: I(q) radial.ps -acrop -rotate -90 -ge 591x310+10+428 -poll -im -ig +2000+0";
    const char* starting = "xv -name \"Kavex: I(q)\" radial.ps -acrop -rotate -90 -ge 591x310+10+428 -poll -im -ig +2000+0 &";
    struct Row { std::vector<kx::Text> args; bool viewer, start; };
    const Row rows[] = {
        {{"/bin/sh", "-c", starting}, false, true},         // the start shell, and its copy before it becomes the viewer
        {{"/bin/sh", "/opt/kavex/bin/xv", "-name", "Kavex: I(q)", "radial.ps", "-acrop", "-rotate", "-90", "-ge",
          "591x310+10+428", "-poll", "-im", "-ig", "+2000+0"}, true, false},  // the viewer
        {{"/bin/sh", "-c", "xv -name \"Kavex: I(x,y)\" runmap.ps -acrop -raw -ge 395x395+10+10 -poll -im -ig +2000+0 &"},
         false, false},  // another viewer's start
    };
    for (const Row& r : rows) {
        kx::Text line;
        for (const kx::Text& a : r.args) line += a + '\0';
        const std::vector<kx::ListedProc> procs{kx::listedproc(7, line)};
        EXPECT_EQ(kx::matchlines(procs, kx::lookuptext(kx::xvlookup(Viewer::Iq))).size(), r.viewer ? 1u : 0u) << line;
        EXPECT_EQ(kx::matchlines(procs, kx::lookuptext(kx::xvstarting(Viewer::Iq))).size(), r.start ? 1u : 0u) << line;
    }
    EXPECT_EQ(kx::xvlookup(Viewer::Iq), viewer);
    // The title's start shell, as quit looks for it.
    EXPECT_EQ(kx::startinglookup(kx::TitleCmd).find('"'), kx::Text::npos);
    const std::vector<kx::ListedProc> title{kx::listedproc(8, kx::Text("sh") + '\0' + "-c" + '\0' + kx::TitleCmd + "  &")};
    EXPECT_EQ(kx::matchlines(title, kx::lookuptext(kx::startinglookup(kx::TitleCmd))).size(), 1u);
    EXPECT_EQ(kx::matchlines(title, kx::lookuptext(kx::TitleCmdT)).size(), 0u);
}

// Quit's ending of the page viewers, on a lookup that answers from a table of
// processes: each process is found by the texts it answers to while it has not
// been ended (or always, one that will not go), and may show only from a given
// look on (a viewer whose start had not yet shown).
TEST(EndViewers, EveryViewerFoundOrRecordedIsEndedOnce) {
    struct Proc {
        long pid;
        std::vector<kx::Text> texts;  // the lookup texts that find it
        int from = 0;                 // found from this lookup round on (0: the first)
        bool stays = false;           // not ended by the kill
    };
    const kx::Text map = kx::xvlookup(Viewer::Map), param = kx::xvlookup(Viewer::Param), iq = kx::xvlookup(Viewer::Iq);
    const kx::Text mapstart = kx::xvstarting(Viewer::Map), iqstart = kx::xvstarting(Viewer::Iq);
    struct Case {
        const char* what;
        std::array<long, 3> slots;
        std::vector<Proc> procs;
        std::vector<std::vector<long>> kills;
    };
    const Case cases[] = {
        {"nothing recorded, nothing runs", {0, 0, 0}, {}, {}},
        {"recorded and running", {11, 12, 13}, {{11, {map}}, {12, {param}}, {13, {iq}}}, {{11, 12, 13}}},
        // A slot at 0 is no proof that none runs.
        {"running, not recorded", {0, 0, 0}, {{21, {map}}, {22, {iq}}}, {{21, 22}}},
        {"its shell still starting it", {0, 0, 0}, {{31, {mapstart}}}, {{31}}},
        {"recorded, another program now", {41, 0, 0}, {{41, {}}, {42, {map}}}, {{42}}},
        {"shows only after the first ending", {11, 0, 0}, {{11, {map}}, {33, {iqstart}, 1}}, {{11}, {33}}},
        {"one that will not go is not asked twice", {0, 0, 0}, {{51, {param}, 0, true}}, {{51}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeWorld fw;
        std::vector<long> ended;
        int round = 0;
        fw.answer = [&](const std::string& text) {
            std::vector<long> found;
            for (const Proc& p : c.procs) {
                const bool gone = std::find(ended.begin(), ended.end(), p.pid) != ended.end() && !p.stays;
                if (!gone && round >= p.from && std::find(p.texts.begin(), p.texts.end(), text) != p.texts.end())
                    found.push_back(p.pid);
            }
            return found;
        };
        kx::World env = fw.env();
        env.killproc = [&](const kx::Num& n) {
            fw.kills.emplace_back(n.v.begin(), n.v.end());
            ended.insert(ended.end(), n.v.begin(), n.v.end());
            ++round;
        };
        kx::XvState xv;
        for (std::size_t i = 0; i < 3; ++i) xv.ShProcN[i] = c.slots[i];
        kx::endviewers(xv, env);
        EXPECT_EQ(fw.kills, c.kills);
        for (const std::string& l : fw.lookups)
            EXPECT_TRUE(l == map || l == param || l == iq || l == mapstart || l == iqstart ||
                        l == kx::xvstarting(Viewer::Param)) << l;
    }
}

TEST(ViewerStep, VerboseSaysItStarts) {
    FakeWorld fw;
    fw.answers = {{}, {9}};
    kx::XvState xv;
    testing::internal::CaptureStdout();
    kx::startxv(xv, 1, Viewer::Param, fw.env());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  ... starting xv in polling mode ...\n");
}

TEST(ViewerStep, RunningViewerKeepsItsSlot) {
    FakeWorld fw;
    fw.answers = {{42}};
    kx::XvState xv;
    xv.ShProcN[2] = 7;  // recorded by an earlier start
    kx::startxv(xv, 0, Viewer::Iq, fw.env());
    EXPECT_EQ(xv.ShProcN[2], 7);
}

TEST(Owed, NeverMoreThanTheDelay) {
    struct Case { double now, owed, mark; };
    const Case cases[] = {{1000, 15, 1000}, {1010, 5, 1000}, {1015, 0, 1000}, {1100, 0, 1000},
                          {400, 15, 400} /* clock set back: counted from now */};
    for (const Case& c : cases) {
        kx::XvState xv;
        xv.TimeMarkXV = 1000;
        xv.DelayXV = 15;
        EXPECT_DOUBLE_EQ(kx::xvowed(xv, c.now), c.owed) << c.now;
        EXPECT_DOUBLE_EQ(xv.TimeMarkXV, c.mark) << c.now;
    }
    // A loop that asks again and again while the clock runs on is let go within DelayXV.
    kx::XvState xv;
    xv.TimeMarkXV = 5000;
    xv.DelayXV = 15;
    double now = 1000;
    while (kx::xvowed(xv, now) > 0) now += 0.5;
    EXPECT_DOUBLE_EQ(now, 1015);
}

// Pages written for real in a scratch directory; commands recorded only.
class Pacing : public kxtest::PageScratch {};

TEST_F(Pacing, MapPagesWaitForTheViewers) {
    FakeWorld fw;
    kx::XvState xv;
    xv.TimeMarkXV = fw.now;  // start-up
    kx::CurrentRun run;
    run.Numor = 815;
    const kx::Num map = kx::Num::matrix(2, 2, {1, 5, 50, 500}, kx::Elt::Int);

    // First map: nothing owed; the map viewer is started with it.
    fw.answers = {{}, {101}};
    kx::showmap(xv, 0, run, "R", map, fw.env());
    EXPECT_TRUE(fw.sleeps.size() == 1 && fw.sleeps[0] == 0.2);  // the viewer step's own look
    EXPECT_EQ(xv.DelayXV, 15);
    EXPECT_DOUBLE_EQ(xv.TimeMarkXV, 1000);
    EXPECT_EQ(xv.ShProcN[0], 101);
    const double firstmark = xv.TimeMarkXV;

    // Parameter page: viewer running, adds 5 without waiting.
    fw.answers = {{102}};
    fw.sleeps.clear();
    kx::showparam(xv, 0, run, fw.env());
    EXPECT_EQ(xv.DelayXV, 20);
    EXPECT_TRUE(fw.sleeps.empty());
    EXPECT_EQ(xv.TimeMarkXV, firstmark);

    // I(q) page: adds 5 as well.
    kx::PsGrState gr;
    for (const char* piece : {"gcolourfill.qtf", "qrad.qtf", "scaticounts.qtf", "scatih2o.qtf"})
        kxtest::spit(piece, "");
    kx::showiq(xv, 0, gr, run, "Counts", kx::Num::matrix(2, 2, {0.01, 100, 0.2, 3}), fw.env());
    EXPECT_EQ(xv.DelayXV, 25);
    EXPECT_TRUE(fw.sleeps.empty());

    // Next map, 3 s after the first one's viewer look: sleeps until 25 s after the first map.
    fw.now += 3;
    fw.answers = {{101}};
    kx::showmap(xv, 0, run, "R", map, fw.env());
    ASSERT_EQ(fw.sleeps.size(), 1u);
    EXPECT_NEAR(fw.sleeps[0], 25 - 3.2, 1e-9);
    EXPECT_DOUBLE_EQ(xv.TimeMarkXV, firstmark + 25);
    EXPECT_EQ(xv.DelayXV, 5);  // viewer was running

    // A map long after the last one does not wait.
    fw.now += 100;
    fw.sleeps.clear();
    kx::showmap(xv, 0, run, "C", map, fw.env());
    EXPECT_TRUE(fw.sleeps.empty());
}

TEST_F(Pacing, ClockSteppingBackDoesNotHoldLonger) {
    FakeWorld fw;
    kx::XvState xv;
    xv.TimeMarkXV = 5000;  // marked before the clock was set back
    xv.DelayXV = 15;
    kx::CurrentRun run;
    run.Numor = 1;
    fw.now = 1000;
    fw.answers = {{7}};
    kx::showmap(xv, 0, run, "R", kx::Num::matrix(1, 1, {10}, kx::Elt::Int), fw.env());
    ASSERT_EQ(fw.sleeps.size(), 1u);
    EXPECT_DOUBLE_EQ(fw.sleeps[0], 15);
    EXPECT_DOUBLE_EQ(xv.TimeMarkXV, 1015);
}

TEST_F(Pacing, ShowmapWritesAndConvertsItsPage) {
    FakeWorld fw;
    fw.answers = {{5}};
    kx::XvState xv;
    kx::CurrentRun run;
    run.Numor = 815;
    kx::Num map = kx::Num::matrix(2, 3, {0, 1, 500, 3, 4, 5}, kx::Elt::Int);
    testing::internal::CaptureStdout();
    kx::showmap(xv, 1, run, "R", map, fw.env());
    // Verbose: the largest value first, an integer in 7 columns (the viewer runs: nothing more).
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "    500\n");
    EXPECT_EQ(kxtest::slurp("runmap.qtf"), kx::mappage("R", map, run));
    ASSERT_EQ(fw.commands.size(), 1u);
    EXPECT_EQ(fw.commands[0], "qtf2ps runmap.qtf > runmap.ps");
}

TEST_F(Pacing, ShowparamJoinsBodyAndFooter) {
    kxtest::spit("param1.qtf", "600 500 moveto [(Numor)][FSm][Fhb][[0 0]] lShow\n");
    kxtest::spit("paramfoot.qtf", kx::footer(kx::TxtRawData));
    FakeWorld fw;
    fw.runreal = true;  // cat for real; no qtf2ps needed for what is checked
    fw.answers = {{5}};
    kx::XvState xv;
    kx::CurrentRun run;
    run.Numor = 815;
    kx::showparam(xv, 0, run, fw.env());
    ASSERT_GE(fw.commands.size(), 2u);
    EXPECT_EQ(fw.commands[0], "cat param1.qtf paramfoot.qtf > param.qtf");
    EXPECT_EQ(fw.commands[1], "qtf2ps param.qtf > param.ps");
    EXPECT_EQ(kxtest::slurp("param.qtf"),
              "600 500 moveto [(Numor)][FSm][Fhb][[0 0]] lShow\n"
              "1043 978 moveto gsRot270 [(           Raw Data)][FSm][Fhb][[0 0]] lShow gr\n");
    EXPECT_EQ(xv.DelayXV, 5);
}

// A step of the parameter page that fails: the page holds what could be made
// (never an earlier run's body or footer), is converted and shown, and is
// said once and marked not drawn, so that it is not kept.
TEST_F(Pacing, ShowparamShowsWhatCouldBeMade) {
    const std::string body = "600 500 moveto [(815)][FSm][Fhb][[0 0]] lShow\n";
    const std::string foot = kx::footer(kx::TxtRawData);
    struct Case {
        const char* what;
        const char* paramfault;   // the run's body could not be made
        const char* footerfault;  // paramfoot.qtf could not be written
        bool nobody;              // param1.qtf is not there
        const char* fails;        // a command that fails
        const char* cat;          // the joining command, or none
        std::string page;         // param.qtf afterwards
        const char* said;         // the Not drawn line, or none
    };
    const Case cases[] = {
        {"whole", "", "", false, "", "cat param1.qtf paramfoot.qtf > param.qtf", body + foot, nullptr},
        {"no body", "sed -f param.sed paramtbl.qtf ended with status 1", "", false, "", "cat paramfoot.qtf > param.qtf", foot,
         "Not drawn: 815 param1.qtf: sed -f param.sed paramtbl.qtf ended with status 1"},
        {"no footer", "", "No space left on device", false, "", "cat param1.qtf > param.qtf", body,
         "Not drawn: 815 paramfoot.qtf: No space left on device"},
        {"neither", "z38ed.ref: Input/output error", "No space left on device", false, "", nullptr, "",
         "Not drawn: 815 param1.qtf: z38ed.ref: Input/output error"},
        // cat joins what it can read, and fails.
        {"body file missing", "", "", true, "", "cat param1.qtf paramfoot.qtf > param.qtf", foot,
         "Not drawn: 815 param.qtf: cat ended with status 1"},
        {"converter fails", "", "", false, "qtf2ps param.qtf > param.ps", "cat param1.qtf paramfoot.qtf > param.qtf",
         body + foot, "Not drawn: 815 param.ps: qtf2ps ended with status 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What the run before left; the body and footer files are this run's unless they failed.
        kxtest::spit("param.qtf", "% run 814\n");
        kxtest::spit("param1.qtf", *c.paramfault ? "% run 814 body\n" : body);
        if (c.nobody) std::filesystem::remove("param1.qtf");
        kxtest::spit("paramfoot.qtf", *c.footerfault ? "% run 814 footer\n" : foot);
        FakeWorld fw;
        fw.realcmd = [](const std::string& cmd) { return cmd.rfind("cat ", 0) == 0; };
        fw.status = [&](const std::string& cmd) { return cmd == c.fails ? 1 << 8 : 0; };
        fw.answers = {{}, {31}};  // the user closed the viewer: it is started again
        kx::XvState xv;
        xv.FooterFault = c.footerfault;
        kx::CurrentRun run;
        run.Numor = 815;
        run.ParamFault = c.paramfault;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();  // cat's own message
        kx::showparam(xv, 0, run, fw.env());
        testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        std::vector<std::string> cmds;
        if (c.cat) cmds.push_back(c.cat);
        cmds.push_back("qtf2ps param.qtf > param.ps");
        cmds.push_back(kx::xvcall(Viewer::Param) + " &");
        EXPECT_EQ(fw.commands, cmds);
        EXPECT_EQ(kxtest::slurp("param.qtf"), c.page);
        EXPECT_EQ(xv.ShProcN[int(Viewer::Param)], 31);
        EXPECT_EQ(xv.DelayXV, 5);
        EXPECT_EQ(out, c.said ? std::string(c.said) + "\n" : "");
        EXPECT_EQ(xv.Unlogged, c.said ? std::vector<kx::Text>{c.said} : std::vector<kx::Text>{});
        EXPECT_EQ(xv.NotDrawn[int(Viewer::Param)].empty(), !c.said);
    }
}

}  // namespace
