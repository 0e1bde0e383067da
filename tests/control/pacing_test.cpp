// The loop's pacing and queue rules, and failures of the outside world, on
// the fake world: what a real session shows over minutes, in milliseconds.
// The fake clock starts at 1000 s and moves only when the loop sleeps.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <regex>

#include "analyse/pairscene.h"
#include "control/fastloop.h"
#include "util/shelltext.h"

namespace {

using kxtest::FastLoop;

std::size_t count(const std::string& s, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + part.size())) ++n;
    return n;
}
bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

class Pacing : public FastLoop {};

TEST_F(Pacing, QueuedLinesRunHalfASecondApartAfterThePassSleep) {
    run("system a\nsystem b\nsystem c\n");
    EXPECT_EQ(order({"shell"}), (std::vector<std::string>{"shell a", "shell b", "shell c"}));
    // The pass sleeps 0.5 s before it reads, the line step 0.5 s before each line.
    EXPECT_EQ(times("shell"), (std::vector<double>{1001, 1001.5, 1002}));
    for (double s : fw.sleeps) EXPECT_EQ(s, 0.5);
}

TEST_F(Pacing, BeforeTheFirstShowAPassWithNoInputEndsBeforeTheChoiceStep) {
    typed = {{1010, "system x\n"}, {1020, "show 9001\n"}, {1030, "system y\n"}};
    run("");
    EXPECT_EQ(times("shell x"), std::vector<double>{1010.5});
    // Ten idle seconds before x: passes of one 0.5 s sleep each, and the
    // pending window is redrawn only by line steps (x, then the empty queue).
    const std::string& p = pending();
    const std::size_t beforeshow = count(p.substr(0, p.find("show 9001")), kx::Xtcl);
    EXPECT_LE(beforeshow, 3u) << p;
    // After a show every pass visits the line step: one redraw a second.
    const std::size_t aftershow = count(p.substr(p.find("show 9001")), kx::Xtcl);
    EXPECT_GE(aftershow, 5u);
}

TEST_F(Pacing, ARunWaitsForTheViewersFrontLinesRunBetweenRunsBackLinesAfterTheList) {
    typed = {{1003, "System between\n"}};
    run("show 9001 9002\nsystem after\n", [&] {
        k->Xv.TimeMarkXV = fw.now;  // a map page converted just now, owing 20 s
        k->Xv.DelayXV = 20;
    });
    // Each run writes the raw-data footer as it is taken.
    const std::vector<double> runs = times("put paramfoot.qtf");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_GE(runs[0], 1020);
    EXPECT_LT(runs[0], 1021.5);
    // A run that cannot be shown is followed by 5 s; the next run owes nothing more.
    EXPECT_NE(std::find(fw.sleeps.begin(), fw.sleeps.end(), 5.0), fw.sleeps.end());
    EXPECT_GE(runs[1] - runs[0], 5);
    EXPECT_LT(runs[1] - runs[0], 6.5);
    EXPECT_EQ(order({"put paramfoot", "shell"}),
              (std::vector<std::string>{"shell between", "put paramfoot.qtf", "put paramfoot.qtf", "shell after"}));
    EXPECT_LT(times("shell between").at(0), 1005);
}

TEST_F(Pacing, PauseHoldsTheRunsAndContinueGoesOn) {
    typed = {{1003, "PAUSE\n"}, {1030, "CONTINUE\n"}};
    run("show 9001 9002 9003\n");
    const std::vector<double> runs = times("put paramfoot.qtf");
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_LT(runs[0], 1003);
    EXPECT_GE(runs[1], 1030);
    EXPECT_LT(runs[1], 1031.5);
    EXPECT_EQ(value("Pause"), "off");
}

TEST_F(Pacing, FollowLooksForTheAwaitedRunEveryTenSecondsAndShowsItWhenItCame) {
    const std::string awaited = k->Setup.Path + "009001";
    fw.status = [&](const std::string& c) {
        if (c.rfind("ckfile ", 0) != 0) return 0;
        if (fw.now >= 1040 && !kxtest::fs::exists(awaited)) writerun(pairscene::sample(9001));
        // The run file's name comes quoted, as one word of the shell.
        const std::string file = c.substr(8, c.size() - 9);
        std::ofstream("existance.flg") << (kxtest::fs::exists(file) ? "exists\n" : "existsnot\n");
        return 0;
    };
    typed = {{1070, "QUIT\n"}};
    run("set Follow on\nshow 9001\n");
    const std::vector<double> looks = times("shell ckfile " + kx::shellword(awaited));
    ASSERT_GE(looks.size(), 4u);
    for (std::size_t i = 1; i < looks.size(); ++i) {
        EXPECT_GE(looks[i] - looks[i - 1], 10);
        EXPECT_LT(looks[i] - looks[i - 1], 11.5);
    }
    EXPECT_EQ(count(logwindow(), "Shown: 9001\n"), 1u);
    // Then the run after it is awaited.
    EXPECT_FALSE(times("shell ckfile " + kx::shellword(k->Setup.Path + "009002")).empty());
    EXPECT_TRUE(k->Loop.Runs.Waiting);
}

TEST_F(Pacing, APrintedShowPrintsOnceInThePassAfterTheRun) {
    writerun(pairscene::sample(8001));
    run("set Print on\nset Printer = lp0\nshow 8001\n");
    std::vector<std::string> printed =
        order({"shell qtf2ps runmap", "shell buildpage", "shell qtf2ps page.qtf", "shell lpr"});
    // The temporary file of the PostScript is named afresh; the printer name goes as stored, padded.
    for (std::string& e : printed)
        e = std::regex_replace(e, std::regex(" *([<>]) '\\.page\\.ps\\.kavex-temp-[A-Za-z0-9]{6}'$"), " $1 TEMP");
    EXPECT_EQ(printed, (std::vector<std::string>{"shell qtf2ps runmap.qtf > runmap.ps", "shell buildpage",
                                                 "shell qtf2ps page.qtf > TEMP", "shell lpr -Plp0 < TEMP"}));
    EXPECT_GT(times("shell buildpage").at(0), times("shell qtf2ps runmap").at(0));
}

// Failures of the outside world, each said where it happened; the loop goes on.
class WorldFailure : public FastLoop {};

TEST_F(WorldFailure, AShellCommandThatFailsIsSaidAndKeepsNoPart) {
    writerun(pairscene::sample(8001));
    fw.status = [](const std::string& c) { return c.rfind("gzip", 0) == 0 ? 1 << 8 : 0; };
    run("set IqKeepShow on\nset Compress on\nshow 8001\nsystem after\n");
    const std::string why = "RadialShow/q008001.qi.gz not kept: gzip ended with status 1";
    EXPECT_TRUE(contains(out, " ... keep: run 8001: " + why + "\n")) << out;
    EXPECT_EQ(logwindow(), "Not kept: 8001 RadialShow/q008001.qi.gz: gzip ended with status 1\nShown: 8001\n");
    EXPECT_TRUE(kxtest::fs::is_empty(dir / "RadialShow"));  // no part, no work folder left
    EXPECT_EQ(order({"shell after"}).size(), 1u);
}

TEST_F(WorldFailure, AWriteThatFailsHalfWayIsSaidOnceAndTheLogGoesOn) {
    fw.putmatch = "log.txt";
    fw.failput = 2;
    run("set Log on\nset A = 1\nset B = 2\nset C = 3\nget A\nget B\nget C\n");
    const std::string log = slurp(dir / "log.txt");
    EXPECT_TRUE(contains(log, "A")) << log;
    EXPECT_FALSE(contains(log, "B")) << log;
    EXPECT_TRUE(contains(log, "C")) << log;
    const std::string why = std::strerror(ENOSPC);
    EXPECT_EQ(count(out, " ... fdlog: a log line could not be added to log.txt: " + why), 1u) << out;
    EXPECT_TRUE(contains(logwindow(), "Not logged: log.txt: " + why + "\n"));
}

TEST_F(WorldFailure, ATableThatCannotBeWrittenLeavesTheOldOne) {
    std::ofstream("kept.tbl") << "Old = 1\n";
    fw.putmatch = "kept.tbl";
    fw.failput = 1;
    run("writetbl kept.tbl\n");
    EXPECT_EQ(slurp(dir / "kept.tbl"), "Old = 1\n");
    EXPECT_TRUE(contains(out, " ... writetbl: kept.tbl not written: " + std::string(std::strerror(ENOSPC)) + "\n"))
        << out;
}

TEST_F(WorldFailure, ALookupThatFindsNothingStartsEachViewerAndEndsNone) {
    writerun(pairscene::sample(8001));
    fw.answer = [](const std::string&) { return std::vector<long>{}; };
    run("show 8001\n");
    EXPECT_EQ(order({"shell xv"}).size(), 3u);  // map, parameter and I(q) viewers
    for (long pid : k->Xv.ShProcN) EXPECT_EQ(pid, 0);
    for (const auto& kill : fw.kills) EXPECT_TRUE(kill.empty());
}

TEST_F(WorldFailure, ALookupThatFindsTwoRecordsTheFirstAndQuitEndsWhatItFinds) {
    writerun(pairscene::sample(8001));
    std::map<std::string, int> asked;
    fw.answer = [&](const std::string& text) -> std::vector<long> {
        if (text.rfind("xv -name Kavex: I(x,y)", 0) == 0) return ++asked[text] == 1 ? std::vector<long>{} : std::vector<long>{4242, 4343};
        if (text.rfind("xv -name Kavex:", 0) == 0) return {4444};
        if (text == kx::HwCmd) return {51, 52};
        return {};
    };
    run("show 8001\n");
    // Two after the start: both numbers said, looked for again after 0.5 s, the first recorded.
    EXPECT_TRUE(contains(out, "   4242   4343\n   4242   4343\n")) << out;
    EXPECT_EQ(k->Xv.ShProcN[0], 4242);
    const std::vector<std::string> kills = order({"kill"});
    EXPECT_NE(std::find(kills.begin(), kills.end(), "kill 51 52"), kills.end());
    // The recorded viewer, and with it those found now that no slot holds
    // (the parameter and I(q) viewers answer to one number), each once.
    EXPECT_NE(std::find(kills.begin(), kills.end(), "kill 4242 4343 4444"), kills.end());
    EXPECT_EQ(std::count_if(kills.begin(), kills.end(),
                            [](const std::string& k) { return k.find(" 4343") != std::string::npos; }),
              1);
}

// Once a stop signal has come the session is ending: a run shown then is
// drawn, but no viewer is started for it, nor a help picture.
TEST_F(WorldFailure, AfterAStopSignalNoViewerOrPictureIsStarted) {
    writerun(pairscene::sample(8001));
    fw.answer = [](const std::string&) { return std::vector<long>{}; };
    world.stopping = [] { return true; };
    run("show 8001\nabout\nhelp commands\nvariables\nfiles\nsystem after\n");
    EXPECT_EQ(order({"shell xv"}), std::vector<std::string>{});
    EXPECT_FALSE(times("shell qtf2ps runmap.qtf").empty());
    EXPECT_EQ(order({"shell after"}).size(), 1u);
}

}  // namespace
