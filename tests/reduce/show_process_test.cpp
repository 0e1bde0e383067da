// show through the real kavex binary: a scratch session laid out by
// scripts/mkworkdir.sh, generated run files in the raw-data directory (bound
// over the configured one inside the test's own PID and mount namespace),
// Xvfb for the windows and viewers, and quiet stand-ins for the three command
// sources (the keyboard stand-in sends QUIT when the test asks for it).
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "gen/genrun.h"
#include "lib/ringref.h"
#include "lib/workdir.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const fs::path& p, const std::string& text, bool exec = false) {
    std::ofstream(p) << text;
    if (exec) fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// Lambda 6, Det 10 and Dtr 5 for every run here.
kx::gen::RunSpec spec(long numor, const kx::Num& map, std::array<double, 2> beamstop) {
    kx::gen::RunSpec r;
    r.Numor = numor;
    r.Header.Lambda = 6;
    r.Header.Det = 10;
    r.Header.Dtr = 5;
    r.Header.BeamStop = beamstop;
    r.Map = map;
    return r;
}

struct Session {
    fs::path dir, work, data;
    pid_t pid = -1;

    Session() {
        dir = kxtest::kavexsession("kxshowproc");
        work = dir / "work";
        data = dir / "data";
        // The keyboard stand-in writes QUIT once the file quit.now appears.
        spit(dir / "bin" / "kavexkey",
             "#!/bin/sh\nwhile [ ! -e " + (dir / "quit.now").string() +
                 " ]; do sleep 0.2; done\necho QUIT\nexec sleep 100000\n",
             true);
    }
    ~Session() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (!std::getenv("KX_KEEP")) fs::remove_all(dir);
    }

    void writerun(const kx::gen::RunSpec& r, const char* sub = "data") {
        ASSERT_NE(kx::gen::writerun((dir / sub).string(), r), "");
    }

    // kavex in its own PID and mount namespace, under its own Xvfb, in the background.
    void start(const std::string& cmdfile) {
        spit(work / "kavex.cmd", cmdfile);
        const std::string S = dir.string();
        spit(dir / "driver.sh",
             "set -e\n"
             "mkdir -p '" KAVEX_PATH "' '" KAVEX_BGPATH "'\n"
             "mount --bind '" + S + "/data' '" KAVEX_PATH "'\n"
             "mount --bind '" + S + "/refruns' '" KAVEX_BGPATH "'\n"
             + kxtest::xdriverlines(dir, KAVEX_BIN_DIR) +
             "set +e\n"
             "stdbuf -oL -eL timeout 600 kavex >'" + S + "/stdout' 2>'" + S + "/stderr'\n"
             "echo $? >'" + S + "/status'\n");
        pid = fork();
        if (pid == 0) {
            // Ends with the test: killed, unshare takes its namespace with it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            execlp("unshare", "unshare", "-pf", "--kill-child", "--mount-proc", "sh", (dir / "driver.sh").c_str(),
                   (char*)nullptr);
            _exit(127);
        }
    }

    // Waits until pred holds or kavex has ended; false after the time budget.
    template <class P>
    bool waitfor(P pred, int seconds) {
        for (int i = 0; i < seconds * 5; ++i) {
            if (pred()) return true;
            if (fs::exists(dir / "status")) return pred();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    // Waits for kavex to end (after asking it to quit when ask is true).
    int finish(bool ask, int seconds) {
        if (ask) spit(dir / "quit.now", "");
        if (!waitfor([&] { return fs::exists(dir / "status"); }, seconds)) return -1;
        waitpid(pid, nullptr, 0);
        pid = -1;
        return std::atoi(slurp(dir / "status").c_str());
    }

    std::string log() { return slurp(work / "log.txt"); }
    std::string diag() {
        return "\n--- stdout\n" + slurp(dir / "stdout") + "\n--- stderr\n" + slurp(dir / "stderr") + "\n--- log.txt\n" +
               log();
    }
};

std::vector<double> numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    return v;
}

// The kept table (two 15-character fields per line) against the reference, to the 7th digit.
void expectkept(const fs::path& qi, const kx::gen::RunSpec& r, std::array<double, 2> centre) {
    const std::string text = slurp(qi);
    ASSERT_FALSE(text.empty()) << qi;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) ASSERT_EQ(line.size(), 30u) << line;
    const auto got = numbers(text);
    const auto ref = ringref::average(r.Map.v, int(r.Map.rows()), int(r.Map.cols()), centre[0], centre[1], 7.5, 300);
    ASSERT_EQ(got.size(), 2 * ref.size()) << qi;
    for (std::size_t k = 0; k < ref.size(); ++k) {
        const double q = ringref::q(ref[k].r, r.Header.Lambda, r.Header.Det, 7.5);
        EXPECT_NEAR(got[2 * k], q, 5e-7 * q) << qi << " row " << k;
        EXPECT_NEAR(got[2 * k + 1], ref[k].y, 5e-7 * std::fabs(ref[k].y)) << qi << " row " << k;
    }
}

TEST(ShowProcess, DirectBeamAndScatteringRunsWithAMissingRunBetween) {
    Session s;
    // 800: a reference run, read from the reference-run directory; a file of
    // the same number in the raw-data directory must not be taken.
    auto ref = spec(800, kx::gen::counts(kx::gen::flatmap(32, 32, 7)), {10, 2});
    s.writerun(ref, "refruns");
    s.writerun(spec(800, kx::gen::counts(kx::gen::flatmap(32, 32, 99)), {10, 2}));
    // 1001: direct beam (beam stop out of the beam: a transmission run), centre at -Dtr.
    auto beam = spec(1001, kx::gen::counts(kx::gen::poisson(kx::gen::gaussmap(64, 64, -5 / 7.5, 0, 2.5, 3000, 2), 1)),
                     {120, 120});
    // 1002: scattering, centre at the beam stop less Dtr: (5, 2) mm.
    auto scat = spec(1002, kx::gen::counts(kx::gen::poisson(kx::gen::isomap(64, 64, 5 / 7.5, 2 / 7.5, 600, 9, 4, 3), 2)),
                     {10, 2});
    s.writerun(beam);
    s.writerun(scat);
    s.start("set Log on\nset IqKeepShow on\nset Compress off\nset PsKeep = Iq\nshow 800 1001 1005 1002\nquit\n");
    ASSERT_EQ(s.finish(false, 300), 0) << s.diag();

    EXPECT_EQ(s.log(), "Shown: 800\nShown: 1001\nShown: 1002\n") << s.diag();
    expectkept(s.work / "RadialShow" / "q000800.qi", ref, {5, 2});
    expectkept(s.work / "RadialShow" / "q001001.qi", beam, {-5, 0});
    expectkept(s.work / "RadialShow" / "q001002.qi", scat, {5, 2});
    EXPECT_FALSE(fs::exists(s.work / "RadialShow" / "q001005.qi"));
    // The missing run was reported by the file read and skipped.
    EXPECT_NE(slurp(s.dir / "stderr").find("001005"), std::string::npos) << s.diag();
    // The pages of the last run are there, and its I(q) page was kept.
    for (const char* f : {"runmap.ps", "param.ps", "radial.ps", "PS/q001002.qtf", "PS/q001001.qtf"})
        EXPECT_TRUE(fs::exists(s.work / f) && fs::file_size(s.work / f) > 0) << f;
    EXPECT_NE(slurp(s.work / "radial.qtf").find("(1002)"), std::string::npos);
}

TEST(ShowProcess, FollowModePicksUpARunWrittenWhileKavexWaits) {
    Session s;
    auto scat = spec(1010, kx::gen::counts(kx::gen::poisson(kx::gen::isomap(48, 48, 5 / 7.5, 2 / 7.5, 400, 7, 3, 2), 3)),
                     {10, 2});
    s.start("set Log on\nset IqKeepShow on\nset Compress off\nset Follow on\nshow 1010\n");
    // kavex asks ckfile about the missing run and is told "existsnot".
    ASSERT_TRUE(s.waitfor([&] { return slurp(s.work / "existance.flg") == "existsnot\n"; }, 120)) << s.diag();
    EXPECT_EQ(s.log(), "");
    // First a run file still being written: it must not be shown as good.
    kx::Text text = kx::gen::runfiletext(scat);
    spit(s.data / "001010", text.substr(0, text.size() / 2));
    ASSERT_TRUE(s.waitfor([&] { return slurp(s.dir / "stdout").find("possibly corrupt") != std::string::npos; }, 60))
        << s.diag();
    EXPECT_EQ(s.log(), "");
    spit(s.data / "001010", text);
    ASSERT_TRUE(s.waitfor([&] { return s.log().find("Shown: 1010\n") != std::string::npos; }, 180)) << s.diag();
    // In follow mode the next run number is awaited next.
    ASSERT_TRUE(s.waitfor([&] { return slurp(s.work / "existance.flg") == "existsnot\n"; }, 60)) << s.diag();
    EXPECT_EQ(s.finish(true, 120), 0) << s.diag();
    EXPECT_EQ(s.log(), "Shown: 1010\n") << s.diag();
    expectkept(s.work / "RadialShow" / "q001010.qi", scat, {5, 2});
}

}  // namespace

namespace {

TEST(ShowProcess, FollowWrittenOnWithACapitalIsNotFollowMode) {
    // The run steps compare Follow exactly: "On" shows the run at once, asks
    // ckfile nothing and queues no next run, so the queued quit ends kavex.
    Session s;
    auto r = spec(1020, kx::gen::counts(kx::gen::flatmap(16, 16, 4)), {10, 2});
    s.writerun(r);
    s.start("set Log on\nset IqKeepShow on\nset Compress off\nset Follow On\nshow 1020\nquit\n");
    ASSERT_EQ(s.finish(false, 200), 0) << s.diag();
    EXPECT_EQ(s.log(), "Shown: 1020\n") << s.diag();
    EXPECT_FALSE(fs::exists(s.work / "existance.flg"));
    expectkept(s.work / "RadialShow" / "q001020.qi", r, {5, 2});
}

TEST(ShowProcess, FollowSkipsABadRunThatIsNotLastAndGoesOnWithTheNext) {
    Session s;
    auto good = spec(1031, kx::gen::counts(kx::gen::poisson(kx::gen::flatmap(24, 24, 30), 4)), {10, 2});
    spit(s.data / "001030", "not a run file\n");
    s.writerun(good);
    s.start("set Log on\nset IqKeepShow on\nset Compress off\nset Follow on\nshow 1030 1031\n");
    ASSERT_TRUE(s.waitfor([&] { return s.log().find("Shown: 1031\n") != std::string::npos; }, 200)) << s.diag();
    // Then run 1032 is awaited.
    ASSERT_TRUE(s.waitfor([&] { return slurp(s.work / "existance.flg") == "existsnot\n"; }, 60)) << s.diag();
    EXPECT_EQ(s.finish(true, 120), 0) << s.diag();
    EXPECT_EQ(s.log(), "Shown: 1031\n");
    EXPECT_NE(slurp(s.dir / "stdout").find("possibly corrupt"), std::string::npos) << s.diag();
    EXPECT_FALSE(fs::exists(s.work / "RadialShow" / "q001030.qi"));
    expectkept(s.work / "RadialShow" / "q001031.qi", good, {5, 2});
}

}  // namespace
