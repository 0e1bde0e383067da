// The real kavex in scratch sessions: start-up, the queue and the immediate
// rule, the table and file commands, dofile with traces, unknown words,
// pause and continue from the sources, and quit ending what it started.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <functional>

#include "lib/realworld.h"
#include "gen/genrun.h"
#include "rawdata.h"
#include "pages/killxv.h"
#include "session.h"

namespace kxtest {
namespace {

TEST(Startup, WithoutCommandFileTheDefaultsStandAndTheFilesAreMade) {
    Session s(std::nullopt);
    s.start();
    s.send(Control, "writetbl defaults.tbl\n");
    ASSERT_TRUE(await([&] { return fs::exists(s.work / "defaults.tbl"); }));
    s.send(Control, "quit\n");
    ASSERT_EQ(s.finish(), 0);

    // Name and value columns as wide as their widest entry; no comments.
    const std::pair<const char*, const char*> defaults[] = {
        {"Verbose", "0"},         {"Log", "off"},         {"Follow", "off"},
        {"Print", "off"},         {"Pause", "off"},       {"IqKeepShow", "off"},
        {"IqKeepAnalyse", "on"},  {"PsKeep", "None"},     {"PsType", "qtf"},
        {"Compress", "on"},       {"Attenuators", "1 266.2 1000 5000"},
        {"ApertureNo", "1"},      {"Apertures", "1 16.85"},
        {"ExtendBS", "2"},        {"SizeBS", "9 12"},
    };
    std::string table;
    for (const auto& [name, value] : defaults) {
        std::string n = name, v = value;
        n.resize(13, ' ');
        v.resize(17, ' ');
        table += n + " = " + v + " |\n";
    }
    EXPECT_EQ(s.file("defaults.tbl"), table);
    EXPECT_TRUE(fs::exists(s.work / "log.txt"));
    EXPECT_EQ(fs::file_size(s.work / "log.txt"), 0u);
    EXPECT_EQ(s.file("paramfoota.qtf"), "1043 978 moveto gsRot270 [(        Analysed Data)][FSm][Fhb][[0 0]] lShow gr\n");
    EXPECT_EQ(s.file("paramfoota.qtf").size(), 77u);
    for (const char* d : {"PS", "RadialShow", "RadialAnalyse"}) EXPECT_TRUE(fs::is_directory(s.work / d)) << d;
    EXPECT_EQ(s.out(), " ... kavex: quit\n");
    EXPECT_NE(s.err().find("kavex.cmd"), std::string::npos) << s.err();
    EXPECT_EQ(s.processed(), "writetbl defaults.tbl\nquit\n");
    // The title picture was shown in the background.
    EXPECT_EQ(slurp(s.root / "xv.log"),
              "-name Kavex: Title -acrop kavextitle.ps -gsres 100 -rotate -90 -geom 428x93+609+10 -im -ig +2000+200\n");
}

TEST(TableCommands, SetGetWriteReadAndFileItems) {
    Session s(
        "set Log on | log file\n"
        "get Log\n"
        "get Nothing\n"
        "writetbl saved.tbl\n"
        "set Log off\n"
        "readtbl saved.tbl\n"
        "get Log\n"
        "read numbers.txt Nums\n"
        "get Nums\n"
        "write out.txt PsType\n"
        "copy PsType Kind\n"
        "get Kind\n"
        "pipe Kind Upper tr a-z A-Z\n"
        "get Upper\n"
        "system echo run by the shell > sys.txt\n"
        "quit\n");
    spit(s.work / "numbers.txt", "1 2\n3\n4 5\n");
    s.start();
    ASSERT_EQ(s.finish(), 0);

    const std::string lines =
        "Var: Log = on  | log file\n"
        "Var: Nothing =  |\n"
        "Var: Log = on  | log file\n"
        "Var: Nums = 1 2 3 4 5  |\n"
        "Var: Kind = qtf  |\n"
        "Var: Upper = QTF  |\n";
    EXPECT_EQ(s.logwin(), lines);
    EXPECT_EQ(s.file("log.txt"), lines);
    EXPECT_EQ(s.out(), " ... tbl: Nothing not found\n ... kavex: quit\n");
    EXPECT_NE(s.file("saved.tbl").find("\nLog           = on                | log file\n"), std::string::npos)
        << s.file("saved.tbl");
    // The value as stored: padded to the width of the value column, no line feed.
    EXPECT_EQ(s.file("out.txt"), "qtf              ");
    EXPECT_EQ(s.processed(),
              "set Log on | log file\nget Log\nget Nothing\nwritetbl saved.tbl\nset Log off\n"
              "readtbl saved.tbl\nget Log\nread numbers.txt Nums\nget Nums\nwrite out.txt PsType\n"
              "copy PsType Kind\nget Kind\npipe Kind Upper tr a-z A-Z\nget Upper\n"
              "system echo run by the shell > sys.txt\nquit\n");
    EXPECT_EQ(s.file("sys.txt"), "run by the shell\n");
}

TEST(Queue, ImmediateLinesOvertakeQueuedOnesInReverseOrder) {
    Session s(
        "get Log\n"
        "get Print\n"
        "GET Follow\n"
        "get OFF\n"
        "Set Verbose 0\n"
        "| a comment line that is longer than the pending window is wide\n"
        "quit\n");
    s.start();
    ASSERT_EQ(s.finish(), 0);

    EXPECT_EQ(s.processed(),
              "Set Verbose 0\nget OFF\nGET Follow\nget Log\nget Print\n"
              "| a comment line that is longer than the pending window is wide\nquit\n");
    EXPECT_EQ(s.logwin(), "Var: OFF =  |\nVar: Follow = off  |\nVar: Log = off  |\nVar: Print = off  |\n");
    EXPECT_EQ(s.out(), " ... tbl: OFF not found\n ... kavex: quit\n");
    // The pending window is drawn before each line is taken: the queue from
    // the line about to run on, cut to 46 columns.
    const std::vector<std::string> queue = {
        "Set Verbose 0", "get OFF", "GET Follow", "get Log", "get Print",
        std::string("| a comment line that is longer than the pending window is wide").substr(0, 46), "quit"};
    std::string views;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        views += "\x1b[H\x1b[2J";
        for (std::size_t j = i; j < queue.size(); ++j) views += queue[j] + (j + 1 < queue.size() ? "\n" : "");
    }
    EXPECT_EQ(s.pending(), views);
}

TEST(Dofile, QueuesTheFileWithTracesWhenVerbose) {
    Session s("set Verbose 1\ndofile more.cmd\nget Log\n");
    spit(s.work / "more.cmd", "get Print\nSET Pause off\nquit\n");
    s.start();
    ASSERT_EQ(s.finish(), 0);

    EXPECT_EQ(s.out(),
              "Immediate: SET Pause off\n"
              "CL:SET Pause off\nCmd:SET\nArg:Pause off\n"
              " ... tbl: text: Pause off\n ... tbl: set item: 'Pause' 'off' ''\n"
              "CL:get Log\nCmd:get\nArg:Log\n"
              "CL:get Print\nCmd:get\nArg:Print\n"
              "CL:quit\nCmd:quit\nArg:\n"
              " ... kavex: quit\n");
    EXPECT_EQ(s.processed(), "set Verbose 1\ndofile more.cmd\nSET Pause off\nget Log\nget Print\nquit\n");
    EXPECT_EQ(s.logwin(), "Var: Log = off  |\nVar: Print = off  |\n");
}

// The loop reads Verbose at every pass; a value whose words are no number
// (or a number with characters after it) is said once each time Verbose
// changes to it, however many passes read it, and the number in front of
// trailing characters still turns the traces on.
TEST(Verbose, AValueThatIsNoNumberIsSaidOnceEachTimeVerboseChangesToIt) {
    Session s("set Verbose = x\n");
    s.start();
    // Each set is followed by two gets, sent one after the other once the
    // one before is logged: so at least two passes read every value.
    const std::pair<const char*, const char*> steps[] = {
        {"get Log\n", "Var: Log"},
        {"get Print\n", "Var: Print"},
        {"set Verbose = 0\nget Follow\n", "Var: Follow"},
        {"get Pause\n", "Var: Pause"},
        {"set Verbose = x\nget Compress\n", "Var: Compress"},
        {"get PsType\n", "Var: PsType"},
        {"set Verbose = y\nget PsKeep\n", "Var: PsKeep"},
        {"get ExtendBS\n", "Var: ExtendBS"},
        {"set Verbose = 2x\nget SizeBS\n", "Var: SizeBS"},
        {"get Apertures\n", "Var: Apertures"},
    };
    for (const auto& [lines, logged] : steps) {
        s.send(Control, lines);
        ASSERT_TRUE(await([&] { return s.logholds(logged); })) << lines << s.err();
    }
    s.send(Control, "quit\n");
    ASSERT_EQ(s.finish(), 0);

    auto count = [](const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    const std::string err = s.err();
    EXPECT_EQ(count(err, "\n[execute] type error, no number in [x]\n"), 2u) << err;
    EXPECT_EQ(count(err, "\n[execute] type error, no number in [y]\n"), 1u) << err;
    EXPECT_EQ(count(err, "\n[execute] domain error, character 120[x]\n"), 1u) << err;
    // x and y give no traces; 2x gives V 2, from the pass after it was set.
    const std::string out = s.out();
    EXPECT_EQ(out.find("CL:get ExtendBS"), std::string::npos) << out;
    EXPECT_NE(out.find("CL:get Apertures\n"), std::string::npos) << out;
}

TEST(Dispatch, UnknownWordsAreReportedAndIgnored) {
    Session s(
        "bogus 1 2\n"
        "help\n"
        "help Nothing\n"
        "sets x\n"
        "| comment\n"
        "|x\n"
        "help about\n"
        "quit\n");
    s.start();
    ASSERT_EQ(s.finish(), 0);

    EXPECT_EQ(s.out(),
              " ... kavex: unrecognised command: \a|x\n"
              " ... kavex: unrecognised command: \asets x\n"
              " ... kavex: unrecognised command: \abogus 1 2\n"
              " ... kavex: unrecognised command: \ahelp\n"
              " ... kavex: unrecognised command: \ahelp Nothing\n"
              " ... kavex: quit\n");
    EXPECT_EQ(s.processed(),
              "Ignored: |x\nIgnored: sets x\nIgnored: bogus 1 2\nIgnored: help\nIgnored: help Nothing\n"
              "| comment\nhelp about\nquit\n");
    EXPECT_NE(slurp(s.root / "xv.log").find(
                  "-name Kavex: Help: About kavexaboutC.ps -acrop -gsres 100 -ge +30+40 -raw -im -ig +2000+100\n"),
              std::string::npos);
    // Help pictures are not the program's to end.
    EXPECT_TRUE(running("kavexaboutC.ps"));
    EXPECT_TRUE(await([] { return !running("kavextitle.ps"); }));
}

TEST(Sources, PauseHoldsQueuedLinesWhileImmediateOnesRun) {
    Session s("pause\nget Log\nquit\n");
    s.start();
    ASSERT_TRUE(await([&] { return s.processedholds("pause\r\n"); }));
    // Paused: a front line from the keyboard runs, the queued lines wait.
    s.send(Keyboard, "GET Pause\n");
    ASSERT_TRUE(await([&] { return s.logholds("Var: Pause = on"); }));
    // continue goes to the back, behind quit, and never runs; CONTINUE runs at once.
    s.send(Control, "continue\n");
    s.send(Help, "CONTINUE\n");
    ASSERT_EQ(s.finish(), 0);

    EXPECT_EQ(s.processed(), "pause\nGET Pause\nCONTINUE\nget Log\nquit\n");
    EXPECT_EQ(s.logwin(), "Var: Pause = on  |\nVar: Log = off  |\n");
    EXPECT_EQ(s.out(), " ... kavex: quit\n");
}

// Starts a program in the background through the shell, from the working directory.
void leftover(const Session& s, const std::string& cmd) {
    const std::string line = "cd " + kxtest::shq(s.work.string()) + " && PATH=" + kxtest::shq(KX_FAKEBIN) + ":$PATH " + cmd +
                             " >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(line.c_str()), 0);
}

const char* const kMapViewer =
    "xv -name \"Kavex: I(x,y)\" runmap.ps -acrop -raw -ge 395x395+10+10 -poll -im -ig +2000+0";
const char* const kParamViewer =
    "xv -name \"Kavex: Parameters\" param.ps -acrop -raw -ge +413+10 -poll -im -ig +2000+0";
const char* const kIqViewer =
    "xv -name \"Kavex: I(q)\" radial.ps -acrop -rotate -90 -ge 591x310+10+428 -poll -im -ig +2000+0";
const char* const kTitle =
    "xv -name \"Kavex: Title\" -acrop kavextitle.ps -gsres 100 -rotate -90 -geom 428x93+609+10 -im -ig +2000+200";

TEST(Quit, StartEndsWhatAnEarlierRunLeftAndQuitEndsWhatThisRunStarted) {
    Session s("system touch started.flag\n");
    for (const char* c : {kMapViewer, kParamViewer, kIqViewer, kTitle}) leftover(s, c);
    // An earlier help script: a shell whose command line names it and that stays
    // until ended (the session's own script would end at once without its FIFO).
    leftover(s, "sh -c 'sleep 300; :' ../TclTk/kavex_help.wsh");
    ASSERT_TRUE(await([] { return running("runmap.ps") && running("param.ps") && running("radial.ps") &&
                                  running("kavextitle.ps") && running("kavex_help.wsh"); }));
    s.start();
    ASSERT_TRUE(await([&] { return fs::exists(s.work / "started.flag"); }));
    // The leftovers are gone; this run's title viewer and sources run.
    EXPECT_TRUE(await([] { return !running("runmap.ps") && !running("param.ps") && !running("radial.ps"); }));
    EXPECT_TRUE(running("kavextitle.ps"));
    EXPECT_TRUE(running("../TclTk/kavex_help.wsh"));
    EXPECT_TRUE(running("../TclTk/kavex_control.wsh"));
    EXPECT_TRUE(running("kavexkey"));

    s.send(Control, "QUIT\n");
    ASSERT_EQ(s.finish(), 0);
    EXPECT_EQ(s.processed(), "system touch started.flag\nQUIT\n");
    EXPECT_EQ(s.out(), " ... kavex: quit\n");
    for (const char* p : {"kavextitle.ps", "kavex_help.wsh", "kavex_control.wsh", "kavexkey"})
        EXPECT_TRUE(await([p] { return !running(p); })) << p;
}

TEST(Quit, OnlyRecordedViewersThatStillRunTheirViewerAreEnded) {
    Session s(std::nullopt);
    leftover(s, kMapViewer);
    leftover(s, "sleep 300");
    // The process that runs the program, once the shell that starts it has
    // become it: before that, on a loaded machine, its command line is still
    // the shell's, which no viewer lookup takes.
    auto pidof = [](const std::string& start, const std::string& part) {
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string n = e.path().filename();
            if (n.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string cmd = slurp(e.path() / "cmdline");
            for (char& c : cmd)
                if (c == '\0') c = ' ';
            if (cmd.rfind(start, 0) == 0 && cmd.find(part) != std::string::npos) return std::stol(n);
        }
        return 0L;
    };
    const std::string viewer = std::string("/bin/sh ") + KX_FAKEBIN + "/xv ";
    ASSERT_TRUE(await([&] { return pidof(viewer, "runmap.ps") && pidof("sleep 300", ""); }));
    kx::XvState xv;
    // The map slot holds the map viewer; the parameter slot a number that
    // another program has taken over; the I(q) slot is empty.
    xv.ShProcN[0] = pidof(viewer, "runmap.ps");
    xv.ShProcN[1] = pidof("sleep 300", "");
    ASSERT_NE(xv.ShProcN[0], 0);
    ASSERT_NE(xv.ShProcN[1], 0);
    const std::string here = fs::current_path();
    fs::current_path(s.work);
    const kx::Num ends = kx::recordedviewers(xv, kxtest::realworld());
    fs::current_path(here);
    ASSERT_EQ(ends.v.size(), 1u);
    EXPECT_EQ(static_cast<long>(ends.v[0]), xv.ShProcN[0]);
}

// Starts a program in the background through the shell, in the folder dir.
void leftoverin(const fs::path& dir, const std::string& cmd) {
    const std::string line = "cd " + kxtest::shq(dir.string()) + " && PATH=" + kxtest::shq(KX_FAKEBIN) + ":$PATH " + cmd +
                             " >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(line.c_str()), 0);
}

bool allalive(const std::vector<long>& pids) { return std::all_of(pids.begin(), pids.end(), alive); }
bool noneleft(const fs::path& dir) { return pidsin(dir, "").empty(); }

// A dofile whose file gives no lines adds nothing to the pass: the lines
// queued behind it still run, with a display and without one (where nobody
// could type a line to wake the loop).
TEST(Dofile, ThatAddsNothingLeavesTheQueuedLinesToRun) {
    rawdata();
    struct Target {
        const char* name;
        std::function<void(const fs::path&)> make;  // in the working directory; none: missing
    } targets[] = {
        {"nosuch.cmd", {}},
        {"empty.cmd", [](const fs::path& p) { spit(p, ""); }},
        {"blanks.cmd", [](const fs::path& p) { spit(p, "   \n\n "); }},
        {"folder.cmd", [](const fs::path& p) { fs::create_directories(p); }},
        {"fifo.cmd", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"device.cmd", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    };
    for (const bool display : {false, true}) {
        for (const Target& t : targets) {
            const std::string what = std::string(t.name) + (display ? " with a display" : " without one");
            Session s(std::string("set Log on\ndofile ") + t.name + "\nshow 1001\nsystem touch after.flag\nquit\n");
            if (t.make) t.make(s.work / t.name);
            s.display = display;
            s.start();
            ASSERT_EQ(s.finish(), 0) << what << "\n" << s.out() << s.err();
            EXPECT_EQ(s.file("log.txt"), "Shown: 1001\n") << what;
            EXPECT_TRUE(fs::exists(s.work / "after.flag")) << what;
            EXPECT_NE(s.out().find(" ... kavex: quit\n"), std::string::npos) << what;
            if (display) {
                EXPECT_EQ(s.processed(), "set Log on\ndofile " + std::string(t.name) +
                                             "\nshow 1001\nsystem touch after.flag\nquit\n")
                    << what;
            }
        }
    }
}

// A pause still holds the queue after such a dofile: nothing more runs
// until a CONTINUE comes.
TEST(Dofile, ThatAddsNothingLeavesAPauseHoldingTheQueue) {
    rawdata();
    Session s("set Log on\ndofile nosuch.cmd\npause\nshow 1001\nquit\n");
    s.start();
    ASSERT_TRUE(await([&] { return s.processedholds("pause\r\n"); })) << s.err();
    // A line that jumps the queue runs while paused; the show behind the pause does not.
    s.send(Keyboard, "GET Pause\n");
    ASSERT_TRUE(await([&] { return s.logholds("Var: Pause = on"); }));
    // The window gets the line before log.txt does.
    ASSERT_TRUE(await([&] { return s.file("log.txt").find("Var: Pause = on  |\n") != std::string::npos; }));
    EXPECT_EQ(s.file("log.txt"), "Var: Pause = on  |\n");
    EXPECT_TRUE(alive(s.pid()));
    s.send(Control, "CONTINUE\n");
    ASSERT_EQ(s.finish(), 0) << s.err();
    EXPECT_EQ(s.file("log.txt"), "Var: Pause = on  |\nShown: 1001\n");
    EXPECT_EQ(s.processed(), "set Log on\ndofile nosuch.cmd\npause\nGET Pause\nCONTINUE\nshow 1001\nquit\n");
}

TEST(Sessions, ASecondSessionInAnotherDirectoryLeavesTheFirstAlone) {
    rawdata();
    Session a("show 1001 1002\n");
    Session b("system touch started.flag\nshow 1001\n");
    a.installpages();
    b.installpages();
    // The first session's viewer program lies in a folder whose path holds
    // "grep": it must be found all the same, started once and ended at quit.
    a.pathfirst = a.root / "grep";
    fs::create_directories(a.pathfirst);
    fs::copy_file(fs::path(KX_FAKEBIN) / "xv", a.pathfirst / "xv");
    // Left in the second session's directory by an earlier run there; and
    // the same command lines in a directory of no session.
    const fs::path other = b.root / "elsewhere";
    fs::create_directories(other);
    leftover(b, kMapViewer);
    for (const char* c : {kMapViewer, kTitle, "sh -c 'sleep 300; :' ../TclTk/kavex_help.wsh", "sh -c 'sleep 300; :' kavexkey"})
        leftoverin(other, c);
    ASSERT_TRUE(await([&] {
        return pidsin(b.work, "runmap.ps").size() == 1 && pidsin(other, "runmap.ps").size() == 1 &&
               pidsin(other, "kavextitle.ps").size() == 1 && pidsin(other, "kavex_help.wsh").size() == 1 &&
               pidsin(other, "kavexkey").size() == 1;
    }));
    const std::vector<long> earlier = pidsin(b.work, "runmap.ps");
    const std::vector<long> bystanders = pidsin(other, "");

    a.start();
    ASSERT_TRUE(await([&] { return a.logholds("Shown: 1001"); })) << a.err();
    // The first session's viewers, title viewer and sources.
    std::vector<long> first;
    for (const char* part : {"runmap.ps", "param.ps", "radial.ps", "kavextitle.ps", "kavex_help.wsh",
                             "kavex_control.wsh", "kavexkey", "-name Kavex: Log"}) {
        const std::vector<long> p = pidsin(a.work, part);
        EXPECT_FALSE(p.empty()) << part;
        first.insert(first.end(), p.begin(), p.end());
    }

    b.start();
    ASSERT_TRUE(await([&] { return b.logholds("Shown: 1001"); })) << b.err();
    // The second start ended only its own directory's leftover, and started viewers of its own.
    EXPECT_TRUE(await([&] { return !alive(earlier[0]); }));
    EXPECT_TRUE(allalive(first));
    EXPECT_TRUE(allalive(bystanders));
    for (const char* part : {"runmap.ps", "param.ps", "radial.ps"}) EXPECT_FALSE(pidsin(b.work, part).empty()) << part;
    b.send(Control, "QUIT\n");
    ASSERT_EQ(b.finish(), 0);
    EXPECT_TRUE(await([&] { return noneleft(b.work); }));
    EXPECT_TRUE(allalive(first));
    EXPECT_TRUE(allalive(bystanders));

    // The first goes on with its own windows and viewers, and quits on its own command.
    ASSERT_TRUE(await([&] { return a.logholds("Shown: 1002"); }, 120)) << a.err();
    a.send(Control, "QUIT\n");
    ASSERT_EQ(a.finish(), 0);
    EXPECT_EQ(a.logwin(), "Shown: 1001\nShown: 1002\n");
    EXPECT_EQ(a.processed(), "show 1001 1002\nQUIT\n");
    const std::string quit = " ... kavex: quit\n";
    EXPECT_EQ(a.out().substr(a.out().size() - std::min(a.out().size(), quit.size())), quit);
    // Each of its viewers was started once, and everything it started is gone.
    const std::string xvlog = slurp(a.root / "xv.log");
    for (const char* part : {"runmap.ps", "param.ps", "radial.ps", "kavextitle.ps"}) {
        std::size_t n = 0;
        for (std::size_t at = xvlog.find(part); at != std::string::npos; at = xvlog.find(part, at + 1)) ++n;
        EXPECT_EQ(n, 1u) << part << "\n" << xvlog;
    }
    EXPECT_TRUE(await([&] { return noneleft(a.work); }));
    EXPECT_TRUE(allalive(bystanders));
    for (long p : bystanders) kill(static_cast<pid_t>(p), SIGKILL);
    reap();
}

TEST(Sources, EndedSourcesAreCollectedAtOnce) {
    Session s(std::nullopt);
    s.start();
    ASSERT_TRUE(await([&] {
        return !pidsin(s.work, "kavex_control.wsh").empty() && !pidsin(s.work, "kavexkey").empty() &&
               !pidsin(s.work, "kavex_help.wsh").empty();
    }));
    auto children = [&] {
        std::vector<ProcInfo> c;
        for (const ProcInfo& p : processinfo())
            if (p.ppid == s.pid()) c.push_back(p);
        return c;
    };
    // Start-up over (no shell command of it left), the one child that runs each source.
    EXPECT_TRUE(await([&] { return children().size() == 3u; }));
    // The control script and the keyboard program end, as when their windows close.
    for (const char* part : {"kavex_control.wsh", "kavexkey"})
        for (long p : pidsin(s.work, part)) kill(static_cast<pid_t>(p), SIGTERM);
    EXPECT_TRUE(await([&] {
        const std::vector<ProcInfo> c = children();
        return c.size() == 1 && c[0].state != 'Z';
    }));
    s.send(Help, "QUIT\n");
    ASSERT_EQ(s.finish(), 0);
    EXPECT_EQ(s.out(), " ... kavex: quit\n");
}

TEST(Startup, TheSampleCommandFileRuns) {
    Session s(slurp(fs::path(KX_SOURCE) / "installation/work/kavex.cmd"));
    s.start();
    ASSERT_TRUE(await([&] { return s.logholds("Var: Log"); }));
    s.send(Control, "QUIT\n");
    ASSERT_EQ(s.finish(), 0);
    EXPECT_EQ(s.out(), " ... kavex: quit\n");
    EXPECT_EQ(s.err(), "");
    EXPECT_EQ(s.logwin(), "Var: Log = on  |\n");
    EXPECT_EQ(s.file("log.txt"), "Var: Log = on  |\n");
}

}  // namespace
}  // namespace kxtest
