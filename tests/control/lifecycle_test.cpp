// The life of a kavex process, through the real kavex in scratch sessions:
// one kavex per working directory, the end on SIGTERM, SIGHUP and SIGINT,
// what a killed session leaves and the next start removes, and a start that
// cannot work (arguments, no display, few descriptors, a bare folder).
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "gen/genrun.h"
#include "rawdata.h"
#include "session.h"

namespace kxtest {
namespace {

// kavex started through the shell in dir and waited for (it is expected to
// end on its own at once): its status, standard output and error.
struct Ran {
    int status = -1;
    std::string out, err;
};

Ran runkavex(const fs::path& dir, const std::string& args = "", const std::string& env = "",
             const std::string& before = "") {
    const fs::path o = dir / ".." / "ran.out", e = dir / ".." / "ran.err", st = dir / ".." / "ran.status";
    using kxtest::shq;
    const std::string cmd = before + "cd " + shq(dir.string()) + " && PATH=" + shq(std::string(KX_FAKEBIN) + ":" + KX_BIN) +
                            ":$PATH " + env + " timeout 60 " + shq(std::string(KX_BIN) + "/kavex") + " " + args + " >" +
                            shq(o.string()) + " 2>" + shq(e.string()) + " </dev/null; echo $? >" + shq(st.string());
    Ran r;
    if (std::system(cmd.c_str()) != 0) return r;
    r.status = std::atoi(slurp(st).c_str());
    r.out = slurp(o);
    r.err = slurp(e);
    return r;
}

// The processes of a session that must outlive a refused second start: the
// title viewer, the three sources and the three terminal programs.
std::vector<long> sessionprocs(const Session& s) {
    std::vector<long> all;
    for (const char* part : {"kavextitle.ps", "kavex_help.wsh", "kavex_control.wsh", "kavexkey", "-name Kavex: Log",
                             "-name Kavex: Comands pending", "-name Kavex: Commands processed"}) {
        const std::vector<long> p = pidsin(s.work, part);
        EXPECT_FALSE(p.empty()) << part;
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

bool allalive(const std::vector<long>& pids) { return std::all_of(pids.begin(), pids.end(), alive); }
bool nonealive(const std::vector<long>& pids) { return std::none_of(pids.begin(), pids.end(), alive); }

TEST(OneKavex, ASecondStartInTheSameDirectoryIsRefusedAndTouchesNothing) {
    rawdata();
    Session a("set Log on\nshow 1001\n");
    a.start();
    ASSERT_TRUE(await([&] { return a.logholds("Shown: 1001"); }, 120)) << a.err();
    const std::vector<long> first = sessionprocs(a);
    // The window gets the line before log.txt does.
    ASSERT_TRUE(await([&] { return a.file("log.txt").find("Shown: 1001\n") != std::string::npos; }));
    const std::string log = a.file("log.txt");
    ASSERT_EQ(log, "Shown: 1001\n");
    // The viewer's stand-in is a shell: a child it is still forking carries its command line for a moment.
    ASSERT_TRUE(await([&] { return pidsin(a.work, "runmap.ps").size() == 1; }));
    const std::vector<long> viewers = pidsin(a.work, "runmap.ps");

    const Ran b = runkavex(a.work);
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.out, "kavex already runs in this working directory (process " + std::to_string(a.pid()) + ")\n");
    EXPECT_EQ(b.err, "");

    // The first runs on untouched: its log, windows, viewers and sources.
    EXPECT_EQ(a.file("log.txt"), log);
    EXPECT_TRUE(allalive(first));
    EXPECT_TRUE(allalive(viewers));
    for (const char* w : {"Kavex: Log", "Kavex: Comands pending", "Kavex: Commands processed"})
        EXPECT_FALSE(fs::exists(a.xt / (std::string(w) + ".done"))) << w;
    a.send(Control, "QUIT\n");
    ASSERT_EQ(a.finish(), 0);
    EXPECT_EQ(a.logwin(), "Shown: 1001\n");
    EXPECT_EQ(a.processed(), "set Log on\nshow 1001\nQUIT\n");
    EXPECT_TRUE(await([&] { return nonealive(first) && nonealive(viewers); }));
}

TEST(OneKavex, AfterAKillANewStartWorksEndsTheLeftoversAndRemovesTheTemporaryFiles) {
    rawdata();
    Session a("show 1001\n");
    a.start();
    ASSERT_TRUE(await([&] { return a.logholds("Shown: 1001"); }, 120)) << a.err();
    std::vector<long> left;
    for (const char* part : {"kavextitle.ps", "kavex_help.wsh", "kavex_control.wsh", "kavexkey", "runmap.ps",
                             "param.ps", "radial.ps"}) {
        const std::vector<long> p = pidsin(a.work, part);
        ASSERT_FALSE(p.empty()) << part;
        left.insert(left.end(), p.begin(), p.end());
    }
    kill(a.pid(), SIGKILL);
    ASSERT_TRUE(await([&] { return !alive(a.pid()); }));
    reap();
    ASSERT_TRUE(allalive(left)) << "the killed session's programs outlive it";

    // What a killed session leaves half written, in each folder it writes
    // temporary files in; and hidden files of other shapes, which stay.
    const fs::path bench = a.work / "PS" / ".kxkeep.kavex-temp-Q1w2E3";
    fs::create_directories(bench);
    fs::create_directories(a.work / "RadialShow");
    fs::create_directories(a.work / "RadialAnalyse");
    const char* const temps[] = {".refc.map.kavex-temp-Ab3dE9", ".detector.map.kavex-temp-000000",
                                 "PS/.m001001.qtf.kavex-temp-zZ09aA", "RadialShow/.q001001.qi.kavex-temp-k2L3m4",
                                 "RadialAnalyse/.q001002.qi.kavex-temp-XXXXXX"};
    for (const char* t : temps) spit(a.work / t, "part");
    spit(bench / "m001001.qtf", "part");
    const char* const others[] = {".refc.map.kavex-temp-Ab3dE", ".refc.map.kavex-temp-Ab3dE9x", ".notes", ".a.b-c_d!",
                                  "PS/.kxkeep.kavex-temp-Q1w2E", ".refc.map.kavex-temp-Ab3-E9",
                                  "RadialShow/.kxkeep.kavex-temp-abcdefg", "..Ab3dE9x", ".refc.map.Ab3dE9",
                                  ".kavex-temp-Ab3dE9"};
    for (const char* o : others) spit(a.work / o, "mine");
    fs::create_symlink("/dev/null", a.work / ".link.kavex-temp-Ab3dE9");
    fs::create_directories(a.work / ".dir.kavex-temp-Ab3dE9");

    spit(a.work / "kavex.cmd", "system touch started.flag\n");
    a.start();
    ASSERT_TRUE(await([&] { return fs::exists(a.work / "started.flag"); })) << a.err();
    EXPECT_TRUE(await([&] { return nonealive(left); })) << "the killed session's programs are ended";
    for (const char* part : {"kavextitle.ps", "kavex_help.wsh", "kavex_control.wsh", "kavexkey"})
        EXPECT_FALSE(pidsin(a.work, part).empty()) << part;
    a.send(Control, "QUIT\n");
    ASSERT_EQ(a.finish(), 0);
    const std::string removed = " ... kavex: removed ", file = ", a temporary file an ended session left\n";
    EXPECT_EQ(a.out(), removed + ".detector.map.kavex-temp-000000" + file + removed + ".refc.map.kavex-temp-Ab3dE9" +
                           file + removed + "PS/.kxkeep.kavex-temp-Q1w2E3, a temporary folder an ended session left\n" +
                           removed + "PS/.m001001.qtf.kavex-temp-zZ09aA" + file + removed +
                           "RadialShow/.q001001.qi.kavex-temp-k2L3m4" + file + removed +
                           "RadialAnalyse/.q001002.qi.kavex-temp-XXXXXX" + file + " ... kavex: quit\n");
    for (const char* t : temps) EXPECT_FALSE(fs::exists(a.work / t)) << t;
    EXPECT_FALSE(fs::exists(bench));
    for (const char* o : others) EXPECT_EQ(slurp(a.work / o), "mine") << o;
    EXPECT_TRUE(fs::is_symlink(a.work / ".link.kavex-temp-Ab3dE9"));
    EXPECT_TRUE(fs::is_directory(a.work / ".dir.kavex-temp-Ab3dE9"));
}

// --- Signals -------------------------------------------------------------------

struct SignalCase {
    int sig;
    const char* name;
};
const SignalCase signalcases[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};

class StopSignal : public ::testing::TestWithParam<SignalCase> {};

// The second run waits 25 s for the viewers after the first run's map page;
// the signal comes as the first is shown. kavex ends as quit does, before
// that wait is over: the pacing does not hold the end. (The pacing itself is
// the bound, so that a slow machine's quit is not mistaken for it.)
TEST_P(StopSignal, DuringThePacingEndsTheSessionAsQuitDoes) {
    rawdata();
    const SignalCase c = GetParam();
    Session s("set Log on\nshow 1001 1002\n");
    s.start();
    ASSERT_TRUE(await([&] { return s.logholds("Shown: 1001"); }, 120)) << s.err();
    const std::vector<long> started = sessionprocs(s);
    std::vector<long> viewers;
    for (const char* part : {"runmap.ps", "param.ps", "radial.ps"}) {
        // A viewer's stand-in is a shell: a child it is still forking carries its command line for a moment.
        ASSERT_TRUE(await([&] { return pidsin(s.work, part).size() == 1; })) << part;
        viewers.push_back(pidsin(s.work, part)[0]);
    }
    // The map page is made before the pacing's mark is set.
    const auto paced = fs::last_write_time(s.work / "runmap.ps") + std::chrono::seconds(25);
    kill(s.pid(), c.sig);
    const std::string ends = " ... kavex: " + std::string(c.name) + ": the session ends as on quit\n";
    ASSERT_TRUE(await([&] { return s.out().find(ends) != std::string::npos; })) << s.out();
    EXPECT_LT(fs::file_time_type::clock::now(), paced) << "the viewers' pacing held the end";
    const int status = s.finish();
    EXPECT_EQ(status, 128 + c.sig) << s.out();
    EXPECT_EQ(withoutprocn(s.out()), ends + " ... kavex: quit\n");
    EXPECT_EQ(s.file("log.txt"), "Shown: 1001\n");
    EXPECT_EQ(s.processed(), "set Log on\nshow 1001 1002\n");
    // What it started is ended (the terminal programs go as the windows close).
    EXPECT_TRUE(await([&] { return nonealive(started) && nonealive(viewers); }));
}

// A shell command that kavex waits for is the user's too: asked to end, kavex
// passes the signal on to it rather than wait for it to finish.
TEST_P(StopSignal, DuringAShellCommandEndsItAndThenTheSession) {
    const SignalCase c = GetParam();
    Session s("system echo $$ >shell.pid; exec sleep 600\nsystem touch after.flag\n");
    s.start();
    ASSERT_TRUE(await([&] { return !s.file("shell.pid").empty(); })) << s.err();
    const long shellpid = std::atol(s.file("shell.pid").c_str());
    ASSERT_TRUE(await([&] { return running("sleep 600"); }));
    kill(s.pid(), c.sig);
    EXPECT_EQ(s.finish(), 128 + c.sig) << s.out();
    EXPECT_FALSE(alive(shellpid));
    EXPECT_FALSE(running("sleep 600"));
    EXPECT_FALSE(fs::exists(s.work / "after.flag")) << "a queued line ran after the signal";
    EXPECT_NE(s.out().find(" ... kavex: " + std::string(c.name) + ": the session ends as on quit\n ... kavex: quit\n"),
              std::string::npos)
        << s.out();
}

// Only the first signal counts as the end, but a command that takes it and
// goes on (it notes it in took.txt) holds kavex only until the next one:
// that ends the command and what it started, at once, and kavex ends with
// the first one's status.
TEST_P(StopSignal, ASecondOneEndsACommandThatTakesTheFirst) {
    const SignalCase c = GetParam();
    const std::string abbrev = std::string(c.name).substr(3);
    Session s("system trap 'echo x >>took.txt' " + abbrev +
              "; sleep 600 & echo $! >child.pid; while :; do sleep 0.02; done\nsystem touch after.flag\n");
    s.start();
    ASSERT_TRUE(await([&] { return !s.file("child.pid").empty(); })) << s.err();
    const long child = std::atol(s.file("child.pid").c_str());
    kill(s.pid(), c.sig);
    ASSERT_TRUE(await([&] { return !s.file("took.txt").empty(); })) << s.err();
    EXPECT_TRUE(alive(s.pid())) << "kavex did not wait for the command that took the signal";
    // Again, and again the same: a second Ctrl-C is the usual way to insist.
    kill(s.pid(), c.sig);
    EXPECT_EQ(s.finish(), 128 + c.sig) << s.out() << s.err();
    EXPECT_TRUE(await([&] { return !alive(child); }));
    EXPECT_FALSE(running("while :; do sleep 0.02"));
    EXPECT_FALSE(fs::exists(s.work / "after.flag")) << "a queued line ran after the signal";
    EXPECT_NE(s.out().find(" ... kavex: " + std::string(c.name) + ": the session ends as on quit\n ... kavex: quit\n"),
              std::string::npos)
        << s.out();
}

INSTANTIATE_TEST_SUITE_P(Each, StopSignal, ::testing::ValuesIn(signalcases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Nothing of a session left after a stop signal ---------------------------------

// The processes that run now (none that waits to be collected).
std::set<long> livepids() {
    std::set<long> live;
    for (const ProcInfo& p : processinfo())
        if (p.state != 'Z') live.insert(p.pid);
    return live;
}

// What still runs of the processes started since before, a line each; empty
// when nothing does. The orphans that have ended are collected on the way.
std::string leftsince(const std::set<long>& before) {
    reap();
    std::string left;
    for (const ProcInfo& p : processinfo())
        if (p.state != 'Z' && !before.count(p.pid)) left += std::to_string(p.pid) + " " + p.cmd + "\n";
    return left;
}

// Awaits that nothing started since before runs; on failure what is left
// (said in the result) is killed, so that it misleads no later case.
::testing::AssertionResult nothingleft(const std::set<long>& before, int seconds = 60) {
    std::string left;
    if (await([&] { return (left = leftsince(before)).empty(); }, seconds)) return ::testing::AssertionSuccess();
    for (long p : livepids())
        if (!before.count(p)) kill(static_cast<pid_t>(p), SIGKILL);
    await([&] { return leftsince(before).empty(); }, 10);
    return ::testing::AssertionFailure() << "left running after kavex ended:\n" << left;
}

// Whether the signal has been taken by the process: it is no longer pending
// there (once taken, a later signal is taken after it).
bool taken(pid_t pid, int sig) {
    std::istringstream status(slurp("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
            if ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1) return false;
    return true;
}

bool runsexactly(const std::string& cmd) {
    for (const std::string& p : processes())
        if (p == cmd) return true;
    return false;
}

// A command whose own shell ignores SIGTERM and whose program inherits that,
// as a session manager's or kill's SIGTERM meets it: the signal reaches all
// of it, not only the shell that kavex started, and what outlives the signal
// is ended with kavex; with a second signal after the first, too. The first
// one's status, and nothing that kavex started is left.
TEST(StopSignalEnds, EverythingStartedForTheCommandWaitedOn) {
    struct Case {
        std::vector<int> sigs;
        const char* name;
    } cases[] = {
        {{SIGTERM}, "TERM"},
        {{SIGTERM, SIGTERM}, "TERM TERM"},
        {{SIGHUP, SIGTERM}, "HUP TERM"},
    };
    testdisplay();  // the test program's own, started before the first look
    for (const Case& c : cases) {
        const std::set<long> before = livepids();
        Session s("system sh -c 'trap \"\" TERM; sleep 300'\nsystem touch after.flag\n");
        s.start();
        // The inner shell has set its trap once it runs the program.
        ASSERT_TRUE(await([&] { return runsexactly("sleep 300"); })) << c.name << s.err();
        for (int sig : c.sigs) kill(s.pid(), sig);
        EXPECT_EQ(s.finish(), 128 + c.sigs[0]) << c.name << s.out() << s.err();
        EXPECT_TRUE(nothingleft(before)) << c.name;
        EXPECT_FALSE(fs::exists(s.work / "after.flag")) << c.name;
    }
}

class FirstSignal : public ::testing::TestWithParam<SignalCase> {};

// A command whose shell traps the signal and waits for the program it runs,
// as a POSIX shell runs a trap only once its foreground program has ended:
// the first signal reaches the whole command, so the program ends on it and
// the shell's trap runs at once. Had it reached the shell alone, the program
// would hold the session until it ended by itself. The first one's status,
// and nothing of the command left.
TEST_P(FirstSignal, ReachesTheProgramThatTheCommandsShellWaitsFor) {
    const SignalCase c = GetParam();
    const std::string abbrev = std::string(c.name).substr(3);
    testdisplay();  // the test program's own, started before the first look
    const std::set<long> before = livepids();
    Session s("system trap 'echo took >took.txt; exit 3' " + abbrev + "; sleep 3001; :\nsystem touch after.flag\n");
    s.start();
    // The shell has set its trap once it runs the program.
    ASSERT_TRUE(await([&] { return runsexactly("sleep 3001"); })) << s.err();
    kill(s.pid(), c.sig);
    EXPECT_EQ(s.finish(), 128 + c.sig) << "the program the shell waits for held the session" << s.out() << s.err();
    EXPECT_EQ(s.file("took.txt"), "took\n") << "the shell did not take the signal";
    EXPECT_TRUE(nothingleft(before));
    EXPECT_FALSE(fs::exists(s.work / "after.flag")) << "a queued line ran after the signal";
}

INSTANTIATE_TEST_SUITE_P(Each, FirstSignal, ::testing::ValuesIn(signalcases),
                         [](const auto& info) { return std::string(info.param.name); });

// Quit's own ending of what the session started, with its real windows
// (xterm), viewers, title, keyboard program and help and control scripts:
// a second signal while a show runs, as quit begins or a while after the
// first, never cuts it short. Nothing of the session is left, every time.
TEST(QuitEnding, NothingOfARealSessionIsLeftWhenASecondSignalComes) {
    rawdata();
    testdisplay();
    // The real programs first on kavex's PATH, before the stand-ins.
    std::string tmpl = (fs::temp_directory_path() / "kxrealXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path real = tmpl;
    for (const std::string prog : {"xv", "kavexkey"}) fs::create_symlink(fs::path(KX_BIN) / prog, real / prog);
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
        if (fs::exists(fs::path(dir) / "xterm")) {
            fs::create_symlink(fs::path(dir) / "xterm", real / "xterm");
            break;
        }
    ASSERT_TRUE(fs::exists(real / "xterm")) << "no xterm";

    struct Pair {
        int first, second;
        const char* name;
    } pairs[] = {{SIGTERM, SIGTERM, "TERM TERM"}, {SIGINT, SIGINT, "INT INT"}, {SIGTERM, SIGINT, "TERM INT"}};
    // When the second comes: as soon as kavex has taken the first, as quit
    // begins (its line on standard output), while the shell of one of quit's
    // kills is held before it runs (as on a slow machine: the one that ends
    // the keyboard program, or the viewers), or a while after the first,
    // while quit ends what the session started.
    enum How { Taken, QuitBegins, KillHeld, After };
    struct When {
        How how;
        double seconds;  // After
        const char* holdfor;  // KillHeld: the kill held is the one that ends the program so named
        std::string name;
    } whens[] = {
        {Taken, 0, "", "once the first is taken"},
        {QuitBegins, 0, "", "as quit begins"},
        {KillHeld, 0, "kavexkey", "while quit's kill of the keyboard program is held"},
        {KillHeld, 0, "Kavex: I(q)", "while quit's kill of the viewers is held"},
    };
    std::vector<When> all(std::begin(whens), std::end(whens));
    for (double d : {0.02, 0.05, 0.1, 0.2, 0.4}) {
        std::ostringstream name;
        name << d << " s after the first";
        all.push_back({After, d, "", name.str()});
    }
    for (const Pair& p : pairs)
        for (const When& w : all) {
            const std::string tag = std::string(p.name) + ", the second " + w.name;
            const std::set<long> before = livepids();
            Session s("set Log on\nshow 1001 1002\n");
            for (const char* script : {"kavex_help.wsh", "kavex_control.wsh"})
                fs::copy_file(fs::path(KX_SOURCE) / "installation/TclTk" / script, s.tcl / script,
                              fs::copy_options::overwrite_existing);
            s.pathfirst = real;
            s.standins = false;
            const fs::path hold = s.root / "hold";
            if (w.how == KillHeld) {
                // LD_PRELOAD splits its list at blanks and colons: the session's own copy.
                fs::create_directories(hold);
                fs::copy_file(KX_KILL_HOLD_SHIM, s.root / "killhold.so");
                setenv("LD_PRELOAD", (s.root / "killhold.so").c_str(), 1);
                setenv("KX_KILL_HOLD", hold.c_str(), 1);
                setenv("KX_KILL_HOLD_FOR", w.holdfor, 1);
            }
            s.start();
            for (const char* v : {"LD_PRELOAD", "KX_KILL_HOLD", "KX_KILL_HOLD_FOR"}) unsetenv(v);
            // The show of the first run is done and its viewers run; the second waits.
            ASSERT_TRUE(await([&] {
                return s.file("log.txt") == "Shown: 1001\n" && !pidsin(s.work, "radial.ps").empty();
            }, 120)) << tag << s.out() << s.err();
            kill(s.pid(), p.first);
            const auto often = std::chrono::microseconds(100);
            switch (w.how) {
                case Taken: await([&] { return taken(s.pid(), p.first); }, 300, often); break;
                case QuitBegins:
                    await([&] { return s.out().find(" ... kavex: quit\n") != std::string::npos; }, 300, often);
                    break;
                // A loaded machine (a load of 46 on 8 cores) has taken more than 60 s to get there.
                case KillHeld: EXPECT_TRUE(await([&] { return fs::exists(hold / "held"); }, 300)) << tag; break;
                case After: std::this_thread::sleep_for(std::chrono::duration<double>(w.seconds)); break;
            }
            kill(s.pid(), p.second);
            if (w.how == KillHeld) {
                await([&] { return taken(s.pid(), p.second); }, 300, often);
                spit(hold / "go", "");
            }
            EXPECT_EQ(s.finish(), 128 + p.first) << tag << s.out() << s.err();
            EXPECT_TRUE(nothingleft(before)) << tag;
        }
    std::error_code ec;
    fs::remove_all(real, ec);
}

// --- Every page viewer of the session ended ------------------------------------

// The last n CPUs this program may run on, with twice as many busy loops
// confined to them: a session run there (what it starts runs where it may)
// meets a machine loaded to twice its cores, and the rest of the machine is
// not loaded.
class Confined {
public:
    explicit Confined(int n) {
        sched_getaffinity(0, sizeof old_, &old_);
        CPU_ZERO(&cpus_);
        for (int c = CPU_SETSIZE - 1, taken = 0; c >= 0 && taken < n; --c)
            if (CPU_ISSET(c, &old_)) {
                CPU_SET(c, &cpus_);
                ++taken;
            }
        for (int i = 0; i < 2 * CPU_COUNT(&cpus_); ++i) {
            const pid_t p = fork();
            if (p == 0) {
                sched_setaffinity(0, sizeof cpus_, &cpus_);
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (p > 0) busy_.push_back(p);
        }
    }
    ~Confined() {
        for (pid_t p : busy_) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
    }
    Confined(const Confined&) = delete;
    Confined& operator=(const Confined&) = delete;
    // Runs f confined to those CPUs: what it starts stays there.
    template <class F>
    void within(F f) {
        sched_setaffinity(0, sizeof cpus_, &cpus_);
        f();
        sched_setaffinity(0, sizeof old_, &old_);
    }
    std::size_t busy() const { return busy_.size(); }

private:
    cpu_set_t old_{}, cpus_{};
    std::vector<pid_t> busy_;
};

// A folder with the real xterm in it, to put first on kavex's PATH.
fs::path realxterm(const fs::path& in) {
    const fs::path bin = in / "realbin";
    fs::create_directories(bin);
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
        if (fs::exists(fs::path(dir) / "xterm")) {
            fs::create_symlink(fs::path(dir) / "xterm", bin / "xterm");
            break;
        }
    return bin;
}

// One or two SIGTERMs at many moments of a show at a display, on a loaded
// machine: before the first run is drawn, as each page is converted and as
// each of its viewers is being started, and once the run is shown. The run
// step goes on after the first signal; it starts no viewer then, and quit
// ends those that were being started when it came. Nothing of the session is
// left, every time: no viewer, window, source or title. Real xterm windows;
// the stand-in viewers, command sources and keyboard program.
TEST(ViewersEnd, NothingOfTheSessionIsLeftAfterAStopSignalDuringAShow) {
    rawdata();
    testdisplay();  // the test program's own, started before the first look
    // What has happened of the show so far, in the order it happens.
    const auto started = [](const char* window) { return running(std::string("xv -name \"") + window + "\""); };
    struct Event {
        const char* name;
        std::function<bool(const Session&)> seen;
    };
    const Event events[] = {
        {"the windows are open", [](const Session& s) { return !pidsin(s.work, "-name Kavex: Log").empty(); }},
        {"the map page is written", [](const Session& s) { return fs::exists(s.work / "runmap.qtf"); }},
        {"the map page is converted", [](const Session& s) { return fs::exists(s.work / "runmap.ps"); }},
        {"the map viewer is being started", [&](const Session&) { return started("Kavex: I(x,y)"); }},
        {"the map viewer runs", [](const Session& s) { return !pidsin(s.work, "xv -name Kavex: I(x,y)").empty(); }},
        {"the parameter page is converted", [](const Session& s) { return fs::exists(s.work / "param.ps"); }},
        {"the parameter viewer is being started", [&](const Session&) { return started("Kavex: Parameters"); }},
        {"the I(q) page is converted", [](const Session& s) { return fs::exists(s.work / "radial.ps"); }},
        {"the I(q) viewer is being started", [&](const Session&) { return started("Kavex: I(q)"); }},
        {"the run is shown", [](const Session& s) { return s.file("log.txt") == "Shown: 1001\n"; }},
    };
    const std::size_t nevents = std::size(events);
    // A moment: once the event or any after it has been seen (a short one may
    // be over before it is looked at), and then a while more.
    struct Moment {
        std::size_t event;
        double after;
    };
    std::vector<Moment> moments;
    for (std::size_t e = 0; e < nevents; ++e) moments.push_back({e, 0});
    for (double d : {0.05, 0.2}) moments.push_back({2, d});
    moments.push_back({5, 0.1});
    const std::vector<std::vector<int>> signals = {{SIGTERM}, {SIGTERM, SIGTERM}};

    Confined load(2);
    const fs::path bin = realxterm(fs::temp_directory_path() / ("kxviewersend" + std::to_string(getpid())));
    ASSERT_TRUE(fs::exists(bin / "xterm")) << "no xterm";
    for (const std::vector<int>& sigs : signals)
        for (const Moment& m : moments) {
            std::ostringstream tag;
            tag << sigs.size() << " SIGTERM, once " << events[m.event].name;
            if (m.after > 0) tag << " and " << m.after << " s more";
            const std::set<long> before = livepids();
            Session s("set Log on\nshow 1001 1002\n");
            s.pathfirst = bin;
            s.standins = false;
            load.within([&] { s.start(); });
            const bool came = await([&] {
                for (std::size_t e = m.event; e < nevents; ++e)
                    if (events[e].seen(s)) return true;
                return false;
            }, 120, std::chrono::microseconds(100));
            EXPECT_TRUE(came) << tag.str() << ": never came" << s.out() << s.err();
            if (m.after > 0) std::this_thread::sleep_for(std::chrono::duration<double>(m.after));
            for (int sig : sigs) kill(s.pid(), sig);
            EXPECT_EQ(s.finish(), 128 + SIGTERM) << tag.str() << s.out() << s.err();
            EXPECT_TRUE(nothingleft(before)) << tag.str();
        }
    std::error_code ec;
    fs::remove_all(bin.parent_path(), ec);
}

// A viewer whose start is slow to show (its shell is held before it becomes
// the viewer, as on a busy machine) is not found by the looks after its
// start, and its slot stays 0: a plain quit ends it all the same, also when
// it becomes the viewer just after quit's look; and so the title, held so
// at a quit that comes at once. The page viewers that started are ended with it.
TEST(ViewersEnd, AViewerSlowToStartIsEndedByAPlainQuit) {
    rawdata();
    enum Release { AfterKavex, WhileQuitEnds };
    struct Case {
        const char* what;
        const char* cmds;
        const char* window;  // the one held
        Release release;
    } cases[] = {
        {"the map viewer", "set Log on\nshow 1001\nquit\n", "Kavex: I(x,y)", AfterKavex},
        {"the I(q) viewer", "set Log on\nshow 1001\nquit\n", "Kavex: I(q)", AfterKavex},
        {"the title", "quit\n", "Kavex: Title", AfterKavex},
        // Held until quit is about to end the viewers (its kill of them held
        // before it runs): the viewer shows after quit has looked.
        {"the map viewer, shown after quit's look", "set Log on\nshow 1001\nquit\n", "Kavex: I(x,y)", WhileQuitEnds},
    };
    testdisplay();
    for (const Case& c : cases) {
        const std::set<long> before = livepids();
        Session s(c.cmds);
        const fs::path hold = s.root / "hold", killhold = s.root / "killhold";
        fs::create_directories(hold);
        fs::create_directories(killhold);
        // LD_PRELOAD splits its list at blanks and colons: the session's own copies.
        fs::copy_file(KX_EXEC_HOLD_SHIM, s.root / "exechold.so");
        fs::copy_file(KX_KILL_HOLD_SHIM, s.root / "killhold.so");
        std::string preload = (s.root / "exechold.so").string();
        if (c.release == WhileQuitEnds) {
            preload += " " + (s.root / "killhold.so").string();
            // Quit's kill of the viewers (the I(q) viewer runs by then).
            setenv("KX_KILL_HOLD", killhold.c_str(), 1);
            setenv("KX_KILL_HOLD_FOR", "Kavex: I(q)", 1);
        }
        setenv("LD_PRELOAD", preload.c_str(), 1);
        setenv("KX_EXEC_HOLD", hold.c_str(), 1);
        setenv("KX_EXEC_HOLD_NAME", c.window, 1);
        s.start();
        for (const char* v : {"LD_PRELOAD", "KX_EXEC_HOLD", "KX_EXEC_HOLD_NAME", "KX_KILL_HOLD", "KX_KILL_HOLD_FOR"})
            unsetenv(v);
        EXPECT_TRUE(await([&] { return fs::exists(hold / "held"); })) << c.what << s.err();
        if (c.release == WhileQuitEnds) {
            EXPECT_TRUE(await([&] { return fs::exists(killhold / "held"); })) << c.what << s.err();
            spit(hold / "go", "");
            // The viewer runs (or has been ended on its way), then the kill goes on.
            await([&] { return !pidsin(s.work, std::string("xv -name ") + c.window).empty(); }, 10);
            spit(killhold / "go", "");
        }
        EXPECT_EQ(s.finish(), 0) << c.what << s.out() << s.err();
        spit(hold / "go", "");
        EXPECT_TRUE(nothingleft(before)) << c.what;
    }
}

// A stop signal while the start ends what an earlier run left (its kill held
// before it runs, as on a slow machine): the session ends at once, and the
// title, which would outlive it, is never started.
TEST(ViewersEnd, AStopSignalDuringTheStartStartsNoTitle) {
    testdisplay();
    const std::set<long> before = livepids();
    Session s("quit\n");
    // An earlier run's help script, still running in the working directory.
    ASSERT_EQ(std::system(("cd " + shq(s.work.string()) + " && KX_SRC_DIR=" + shq(s.root.string()) +
                           " sh ../TclTk/kavex_help.wsh >/dev/null 2>&1 &")
                              .c_str()),
              0);
    ASSERT_TRUE(await([&] { return !pidsin(s.work, "kavex_help.wsh").empty(); }));
    const fs::path hold = s.root / "hold", killhold = s.root / "killhold";
    fs::create_directories(hold);
    fs::create_directories(killhold);
    spit(hold / "go", "");  // only the title's start is marked; nothing is held
    fs::copy_file(KX_EXEC_HOLD_SHIM, s.root / "exechold.so");
    fs::copy_file(KX_KILL_HOLD_SHIM, s.root / "killhold.so");
    setenv("LD_PRELOAD", ((s.root / "exechold.so").string() + " " + (s.root / "killhold.so").string()).c_str(), 1);
    setenv("KX_EXEC_HOLD", hold.c_str(), 1);
    setenv("KX_EXEC_HOLD_NAME", "Kavex: Title", 1);
    setenv("KX_KILL_HOLD", killhold.c_str(), 1);
    setenv("KX_KILL_HOLD_FOR", "kavex_help.wsh", 1);  // the start's kill of the help script
    s.start();
    for (const char* v : {"LD_PRELOAD", "KX_EXEC_HOLD", "KX_EXEC_HOLD_NAME", "KX_KILL_HOLD", "KX_KILL_HOLD_FOR"})
        unsetenv(v);
    ASSERT_TRUE(await([&] { return fs::exists(killhold / "held"); })) << s.err();
    kill(s.pid(), SIGTERM);
    await([&] { return taken(s.pid(), SIGTERM); }, 60, std::chrono::microseconds(100));
    spit(killhold / "go", "");
    EXPECT_EQ(s.finish(), 128 + SIGTERM) << s.out() << s.err();
    EXPECT_FALSE(fs::exists(hold / "started")) << "the title was started after the signal";
    EXPECT_TRUE(nothingleft(before));
}

// --- A start that cannot work ---------------------------------------------------

TEST(Arguments, HelpAndVersionAnswerWithoutASession) {
    Session s(std::nullopt);
    // A request for help must not empty the folder's log.
    spit(s.work / "log.txt", "the last session's log\n");
    const Ran help = runkavex(s.work, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const std::string part : {"usage: kavex\n", "kavex-mkworkdir", "work folder", KAVEX_PATH, KAVEX_BGPATH,
                                   "terminal that started it", "others are ignored", "Without one"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part << " in\n" << help.out;

    const Ran version = runkavex(s.work, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("kavex ") + KAVEX_VERSION + "\n");
    EXPECT_EQ(version.err, "");

    // Wherever they stand among other arguments.
    for (const char* args : {"--help x", "x --help", "--version --help"}) {
        const Ran r = runkavex(s.work, args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_EQ(r.out, help.out) << args;
        EXPECT_EQ(r.err, "") << args;
    }
    EXPECT_EQ(runkavex(s.work, "x --version").out, version.out);
    // Nothing was started or written: not even the lock file.
    EXPECT_EQ(s.file("log.txt"), "the last session's log\n");
    for (const auto& e : fs::directory_iterator(s.work))
        EXPECT_TRUE(e.path().filename() == "log.txt" ||
                    fs::exists(fs::path(KX_SOURCE) / "installation/work" / e.path().filename()))
            << e.path();
}

// A launcher may pass an argument: it is named and the session starts as without it.
TEST(Arguments, AnyOtherIsNamedOnceAndTheSessionStarts) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"x"}, " ... kavex: ignored the argument \"x\""},
        {{"-h"}, " ... kavex: ignored the argument \"-h\""},
        {{"--versions"}, " ... kavex: ignored the argument \"--versions\""},
        {{""}, " ... kavex: ignored the argument \"\""},
        {{"a b", "-c"}, " ... kavex: ignored the arguments \"a b\" \"-c\""},
    };
    for (const Case& c : cases) {
        Session s("set Log on\nsystem touch ran.flag\nquit\n");
        spit(s.work / "log.txt", "the last session's log\n");
        s.args = c.args;
        s.start();
        ASSERT_EQ(s.finish(), 0) << c.says;
        EXPECT_EQ(s.err(), std::string(c.says) + ": kavex takes no arguments (kavex --help tells how it starts)\n");
        EXPECT_EQ(s.out(), " ... kavex: quit\n") << c.says;
        EXPECT_TRUE(fs::exists(s.work / "ran.flag")) << c.says;
        EXPECT_EQ(s.file("log.txt"), "") << c.says;
        EXPECT_EQ(s.processed(), "set Log on\nsystem touch ran.flag\nquit\n") << c.says;
    }
}

// Programs that note in the session folder that they were started, put first on PATH in
// place of the windows, viewers and keyboard program; and the two scripts.
void markstarts(Session& s) {
    const fs::path bin = s.root / "markbin";
    fs::create_directories(bin);
    auto marker = [&](const fs::path& p, const std::string& name) {
        spit(p, "#!/bin/sh\ntouch '" + (s.root / ("started." + name)).string() + "'\nexec sleep 100000\n");
        fs::permissions(p, fs::perms::owner_all);
    };
    for (const char* prog : {"xterm", "xv", "kavexkey"}) marker(bin / prog, prog);
    marker(s.tcl / "kavex_help.wsh", "help");
    marker(s.tcl / "kavex_control.wsh", "control");
    s.pathfirst = bin;
}

std::vector<std::string> startedmarks(const Session& s) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(s.root))
        if (e.path().filename().string().rfind("started.", 0) == 0) found.push_back(e.path().filename());
    return found;
}

// Without a display that answers the session goes on, driven by kavex.cmd:
// one line on standard error says so, and nothing that needs a display is
// started, the help pictures included.
TEST(Display, WithoutOneTheCommandFileRunsAloneAndItIsSaidOnce) {
    rawdata();
    const kxtest::DeadDisplay silent;
    struct Case {
        const char* name;
        std::optional<std::string> display;  // DISPLAY's value; none: unset
        std::string why;
    } cases[] = {
        {"unset", std::nullopt, "DISPLAY is not set"},
        {"empty", "", "DISPLAY is not set"},
        {"silent", silent.name(), "DISPLAY=" + silent.name() + " does not answer"},
    };
    for (const Case& c : cases) {
        Session s("set Log on\nabout\nhelp commands\nshow 1001\nsystem touch ran.flag\nquit\n");
        markstarts(s);
        s.display = false;
        s.nodisplay = c.display ? c.display->c_str() : nullptr;
        s.start();
        ASSERT_EQ(s.finish(), 0) << c.name << s.out() << s.err();
        EXPECT_EQ(s.err(), " ... kavex: no X display (" + c.why +
                               "): no windows, viewers or keyboard window can open; kavex reads only kavex.cmd "
                               "and what dofile runs, and ends as quit once those are done and nothing is left to "
                               "run (a quit line or Ctrl-C ends it sooner)\n")
            << c.name;
        // The log window's line is said on standard output in its place.
        EXPECT_EQ(s.out(), "Shown: 1001\n ... kavex: quit\n") << c.name;
        EXPECT_EQ(s.file("log.txt"), "Shown: 1001\n") << c.name;
        EXPECT_TRUE(fs::exists(s.work / "ran.flag")) << c.name;
        for (const char* page : {"runmap.ps", "param.ps", "radial.ps"})
            EXPECT_FALSE(s.file(page).empty()) << c.name << ": " << page;
        EXPECT_EQ(startedmarks(s), std::vector<std::string>{}) << c.name;
    }
}

// Without a display there is no log window: every line it would get is said
// on standard output in its place, once: a line said there already (a page
// not drawn, a page not printed) is not said again.
TEST(Display, WithoutOneTheLogWindowsLinesAreSaidOnStandardOutputOnce) {
    rawdata();
    Session s("set Log on\nget Log\nshow 1009\nshow 1001\nset Printer = st600\nprint\nquit\n");
    // The raw-data folder is this program's own: run 1009 is an empty file.
    spit(fs::path(KAVEX_PATH) / "001009", "");
    // A page converter and a colour printer that fail, each saying why.
    const fs::path bin = s.root / "failbin";
    fs::create_directories(bin);
    for (const char* prog : {"qtf2ps", "lpacol"}) {
        spit(bin / prog, std::string("#!/bin/sh\necho '") + prog + ": out of paper' >&2\nexit 3\n");
        fs::permissions(bin / prog, fs::perms::owner_all);
    }
    s.pathfirst = bin;
    s.display = false;
    s.start();
    ASSERT_EQ(s.finish(), 0) << s.out() << s.err();
    fs::remove(fs::path(KAVEX_PATH) / "001009");
    // An empty run file is said nowhere else.
    EXPECT_EQ(s.out(),
              "Var: Log = on  |\n"
              "Not shown: 1009: empty file\n"
              "Not drawn: 1001 runmap.ps: qtf2ps ended with status 3\n"
              "Not drawn: 1001 param.ps: qtf2ps ended with status 3\n"
              "Not drawn: 1001 radial.ps: qtf2ps ended with status 3\n"
              "Shown: 1001\n"
              "Not printed: page.qtf to st600: lpacol: out of paper\n"
              " ... kavex: quit\n");
    EXPECT_EQ(s.file("log.txt"), "Var: Log = on  |\nShown: 1001\n");
}

// Without a display a failure that the terminal and the log window each say
// in words of their own is said once on standard output, in the log window's
// words: a page not kept, a map not written. So is a print to no printer.
TEST(Display, WithoutOneAFailureIsSaidOnceInTheLogWindowsWords) {
    rawdata();
    Session s("set Log on\nset PsKeep = Iq\nset PsType = qtf\nshow 1001\nsaveecs\nprint\nquit\n");
    // Folders where the kept page and the empty-cell map would go.
    for (const char* f : {"PS/q001001.qtf.gz", "ecsc.map"}) fs::create_directories(s.work / f / "in");
    s.display = false;
    s.start();
    ASSERT_EQ(s.finish(), 0) << s.out() << s.err();
    const std::string why = std::strerror(EISDIR);
    EXPECT_EQ(s.out(), "Not kept: 1001 PS/q001001.qtf.gz: " + why + "\nShown: 1001\nNot written: ecsc.map: " + why +
                           "\n ... tbl: Printer not found\n ... tbl: Printer not found\n"
                           " ... print: no printer: set Printer to the name of a print queue, or to st600\n"
                           " ... kavex: quit\n");
    // log.txt keeps the results and what was not kept or written.
    EXPECT_EQ(s.file("log.txt"), "Not kept: 1001 PS/q001001.qtf.gz: " + why + "\nShown: 1001\nNot written: ecsc.map: " +
                                     why + "\n");
}

TEST(Layout, ABareFolderIsNamedOnceAndTheSessionGoesOn) {
    Session s("quit\n");
    for (const char* f : {"paramtbl.qtf", "psescape.sed", "scatih2o.qtf"}) fs::remove(s.work / f);
    s.start();
    ASSERT_EQ(s.finish(), 0);
    EXPECT_EQ(s.out(),
              " ... kavex: this folder lacks what the pages are made from (paramtbl.qtf psescape.sed scatih2o.qtf): "
              "start kavex in the work folder of a directory laid out by kavex-mkworkdir\n"
              " ... kavex: quit\n");
    EXPECT_EQ(s.processed(), "quit\n");
}

// With few descriptors to be had: the soft limit is raised to the hard one, so
// a soft limit of 20 starts everything; under a hard limit too low for all of
// it, what could not be started is named with its reason, and the session
// still runs and quits.
// Soft and hard limits: a session needs fewer than 20 descriptors, so
// `ulimit -n 20` (both limits) starts everything, as a soft limit of 20 does.
class LowLimit : public ::testing::TestWithParam<std::pair<rlim_t, rlim_t>> {};

TEST_P(LowLimit, ASoftLimitIsRaisedToTheHardOneAndEverythingStarts) {
    Session s("system ulimit -Sn >limit.txt\nsystem touch started.flag\n");
    s.nofile = GetParam();
    s.start();
    ASSERT_TRUE(await([&] { return fs::exists(s.work / "started.flag"); })) << s.err();
    EXPECT_EQ(s.file("limit.txt"), std::to_string(s.nofile.second) + "\n");
    for (const char* part : {"kavextitle.ps", "kavex_help.wsh", "kavex_control.wsh", "kavexkey", "-name Kavex: Log",
                             "-name Kavex: Comands pending", "-name Kavex: Commands processed"})
        EXPECT_FALSE(pidsin(s.work, part).empty()) << part;
    s.send(Keyboard, "QUIT\n");
    ASSERT_EQ(s.finish(), 0);
    EXPECT_EQ(s.out(), " ... kavex: quit\n");
    EXPECT_EQ(s.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Descriptors, LowLimit,
                         ::testing::Values(std::pair<rlim_t, rlim_t>{20, 4096}, std::pair<rlim_t, rlim_t>{20, 20}),
                         [](const auto& info) {
                             return "soft" + std::to_string(info.param.first) + "hard" +
                                    std::to_string(info.param.second);
                         });

TEST(Descriptors, WhatCannotStartUnderALowHardLimitIsNamedWithItsReason) {
    Session s("system touch started.flag\nquit\n");
    s.nofile = {9, 9};
    s.start();
    ASSERT_EQ(s.finish(), 0) << s.out() << s.err();
    EXPECT_TRUE(fs::exists(s.work / "started.flag"));
    const std::string why = std::strerror(EMFILE);
    const std::string out = s.out();
    EXPECT_NE(out.find(" ... kavex: ../TclTk/kavex_control.wsh not started: no pipe could be made: " + why + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" ... kavex:  kavexkey not started: no pipe could be made: " + why + "\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("dup (i) failed"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 17), " ... kavex: quit\n");
}

}  // namespace
}  // namespace kxtest
