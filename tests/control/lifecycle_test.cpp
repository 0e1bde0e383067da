// The life of a kavex process, through the real kavex in scratch sessions:
// one kavex per working directory, the end on SIGTERM, SIGHUP and SIGINT,
// what a killed session leaves and the next start removes, and a start that
// cannot work (arguments, no display, few descriptors, a bare folder).
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstring>

#include "gen/genrun.h"
#include "session.h"

namespace kxtest {
namespace {

using Clock = std::chrono::steady_clock;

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

// The raw-data directory, bound over the configured one for the rest of this
// program (its own mount namespace), with two small runs in it.
void rawdata() {
    static bool done = false;
    if (done) return;
    std::string tmpl = (fs::temp_directory_path() / "kxlifedataXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    for (long numor : {1001, 1002}) {
        kx::gen::RunSpec r;
        r.Numor = numor;
        r.Map = kx::gen::counts(kx::gen::gaussmap(32, 32, 0, 0, 2.5, 2000, 5));
        ASSERT_NE(kx::gen::writerun(tmpl, r), "");
    }
    fs::create_directories(KAVEX_PATH);
    ASSERT_EQ(mount(tmpl.c_str(), KAVEX_PATH, nullptr, MS_BIND, nullptr), 0);
    done = true;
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
    const std::string log = a.file("log.txt");
    ASSERT_EQ(log, "Shown: 1001\n");
    const std::vector<long> viewers = pidsin(a.work, "runmap.ps");
    ASSERT_EQ(viewers.size(), 1u);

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
    fs::create_directories(a.work / "PS" / ".kxkeep-Q1w2E3");
    fs::create_directories(a.work / "RadialShow");
    fs::create_directories(a.work / "RadialAnalyse");
    const char* const temps[] = {".refc.map.Ab3dE9", ".detector.map.000000", "PS/.m001001.qtf.zZ09aA",
                                 "RadialShow/.q001001.qi.k2L3m4", "RadialAnalyse/.q001002.qi.XXXXXX"};
    for (const char* t : temps) spit(a.work / t, "part");
    spit(a.work / "PS" / ".kxkeep-Q1w2E3" / "m001001.qtf", "part");
    const char* const others[] = {".refc.map.Ab3dE", ".refc.map.Ab3dE9x", ".notes", ".a.b-c_d!", "PS/.kxkeep-Q1w2E",
                                  ".refc.map.Ab3-E9", "RadialShow/.kxkeep-abcdefg", "..Ab3dE9x"};
    for (const char* o : others) spit(a.work / o, "mine");
    fs::create_symlink("/dev/null", a.work / ".link.Ab3dE9");
    fs::create_directories(a.work / ".dir.Ab3dE9");

    spit(a.work / "kavex.cmd", "system touch started.flag\n");
    a.start();
    ASSERT_TRUE(await([&] { return fs::exists(a.work / "started.flag"); })) << a.err();
    EXPECT_TRUE(await([&] { return nonealive(left); })) << "the killed session's programs are ended";
    for (const char* part : {"kavextitle.ps", "kavex_help.wsh", "kavex_control.wsh", "kavexkey"})
        EXPECT_FALSE(pidsin(a.work, part).empty()) << part;
    a.send(Control, "QUIT\n");
    ASSERT_EQ(a.finish(), 0);
    EXPECT_EQ(a.out(), " ... kavex: removed 6 temporary files that an ended session left\n ... kavex: quit\n");
    for (const char* t : temps) EXPECT_FALSE(fs::exists(a.work / t)) << t;
    EXPECT_FALSE(fs::exists(a.work / "PS" / ".kxkeep-Q1w2E3"));
    for (const char* o : others) EXPECT_EQ(slurp(a.work / o), "mine") << o;
    EXPECT_TRUE(fs::is_symlink(a.work / ".link.Ab3dE9"));
    EXPECT_TRUE(fs::is_directory(a.work / ".dir.Ab3dE9"));
}

// --- Signals -------------------------------------------------------------------

struct SignalCase {
    int sig;
    const char* name;
};
const SignalCase signalcases[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};

class StopSignal : public ::testing::TestWithParam<SignalCase> {};

// Standard output without the lines of process numbers that a viewer's start
// prints when its lookup finds other than one viewer: on a loaded machine the
// viewer's own start can still be a second process at the first look.
std::string withoutprocn(const std::string& out) {
    std::string kept;
    std::size_t from = 0;
    while (from < out.size()) {
        const std::size_t end = std::min(out.find('\n', from), out.size());
        const std::string line = out.substr(from, end - from);
        const bool procn = !line.empty() && line.find_first_not_of(" 0123456789") == std::string::npos &&
                           line.find_first_of("0123456789") != std::string::npos;
        if (!procn) kept += out.substr(from, end + 1 - from);
        from = end + 1;
    }
    return kept;
}

// The second run waits about 25 s for the viewers after the first; the signal
// comes as the first is shown. kavex ends as quit does, long before that wait
// is over: the pacing does not hold the end.
TEST_P(StopSignal, DuringThePacingEndsTheSessionAsQuitDoes) {
    rawdata();
    const SignalCase c = GetParam();
    Session s("set Log on\nshow 1001 1002\n");
    s.start();
    ASSERT_TRUE(await([&] { return s.logholds("Shown: 1001"); }, 120)) << s.err();
    const std::vector<long> started = sessionprocs(s);
    std::vector<long> viewers;
    for (const char* part : {"runmap.ps", "param.ps", "radial.ps"}) {
        const std::vector<long> p = pidsin(s.work, part);
        ASSERT_EQ(p.size(), 1u) << part;
        viewers.push_back(p[0]);
    }
    const auto sent = Clock::now();
    kill(s.pid(), c.sig);
    const int status = s.finish();
    const double took = std::chrono::duration<double>(Clock::now() - sent).count();
    EXPECT_EQ(status, 128 + c.sig) << s.out();
    EXPECT_LT(took, 15) << "the viewers' pacing held the end";
    EXPECT_EQ(withoutprocn(s.out()),
              " ... kavex: " + std::string(c.name) + ": the session ends as on quit\n ... kavex: quit\n");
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

INSTANTIATE_TEST_SUITE_P(Each, StopSignal, ::testing::ValuesIn(signalcases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A start that cannot work ---------------------------------------------------

TEST(Arguments, AnyArgumentGivesTheUsageAndStartsNothing) {
    Session s(std::nullopt);
    const Ran help = runkavex(s.work, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const std::string part : {"usage: kavex\n", "kavex-mkworkdir", "work folder", KAVEX_PATH, KAVEX_BGPATH,
                                   "terminal that started it"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part << " in\n" << help.out;

    const Ran version = runkavex(s.work, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("kavex ") + KAVEX_VERSION + "\n");

    for (const char* args : {"x", "--help x", "-h", "--versions", "''"}) {
        const Ran r = runkavex(s.work, args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_EQ(r.err, help.out) << args;
    }
    // Nothing was started or written: not even the lock file.
    for (const auto& e : fs::directory_iterator(s.work))
        EXPECT_TRUE(fs::exists(fs::path(KX_SOURCE) / "installation/work" / e.path().filename())) << e.path();
}

TEST(Display, WithoutOneKavexSaysSoAndStartsNothing) {
    Session s(std::nullopt);
    testdisplay();
    struct Case {
        const char* env;
        const char* says;
    } cases[] = {
        {"env -u DISPLAY", "kavex needs an X display: DISPLAY is not set"},
        {"DISPLAY=", "kavex needs an X display: DISPLAY is not set"},
        {"DISPLAY=:93", "kavex needs an X display: DISPLAY=:93 does not answer"},
    };
    for (const Case& c : cases) {
        const Ran r = runkavex(s.work, "", c.env);
        EXPECT_EQ(r.status, 1) << c.env;
        EXPECT_EQ(r.out.substr(0, std::string(c.says).size()), c.says) << c.env << ": " << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_FALSE(fs::exists(s.work / "log.txt")) << c.env;
        EXPECT_FALSE(running("kavex_help.wsh"));
        EXPECT_FALSE(running("kavextitle.ps"));
    }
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
