// The show drivers on generated run files in a scratch working directory, with
// the viewers' outside world (clock, sleep, process lookup, shell) recorded
// instead of run. The kept I(q) table is checked against the independent ring
// average.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/realworld.h"
#include "gen/genrun.h"
#include "lib/ringref.h"
#include "lib/workdir.h"
#include "pages/graph.h"
#include "params/vartbl.h"
#include "platform/processes.h"
#include "reduce/show.h"

namespace fs = std::filesystem;
using kx::Elt;
using kx::Num;

namespace {

struct Scratch : testing::Test {
    fs::path old, dir;
    kx::CurrentRun run;
    kx::XvState xv;
    kx::VarTbl t;
    kx::InstrSetup setup;
    kx::PsGrState gr;
    std::vector<std::string> shells;
    std::vector<double> sleeps;
    kx::MapPicBuffers pic;
    // The clock, the sleeps, the lookup and the shell faked (SetUp); the files real.
    kx::World world = kxtest::realsteps<&kx::World::readname, &kx::World::openread, &kx::World::putfile,
                                        &kx::World::putpieces, &kx::World::look, &kx::World::tempdir,
                                        &kx::World::rename, &kx::World::removedirat>();
    kx::ShowState s{run, xv, gr, t, setup, pic, 0, world};

    void SetUp() override {
        old = fs::current_path();
        dir = kxtest::scratchdir("kxshow");
        kxtest::copyinstallation(dir);
        fs::create_directories(dir / "RadialShow");
        fs::create_directories(dir / "data");
        fs::current_path(dir);
        setup.Path = (dir / "data").string() + "/";
        kx::tbl(t, 0, kx::Text("IqKeepShow on\nCompress off\n"), kxtest::realworld());
        world.clock = [] { return 1e9; };
        world.sleep = [this](double x) { sleeps.push_back(x); };
        world.getprocn = [](const kx::Text&) { return Num::vector({4242}, kx::Elt::Int); };
        world.shell = [this](const kx::Text& c) {
            // What makes the page body runs for real, unrecorded.
            if (c.rfind("sed ", 0) == 0) return kxtest::realworld().shell(c);
            shells.push_back(c);
            return 0;
        };
    }
    void TearDown() override {
        fs::current_path(old);
        fs::remove_all(dir);
    }

    // A run file of the given map; header: Lambda 6, Det 10, Dtr 5, the beam stop given.
    void writerun(long numor, const Num& map, std::array<double, 2> beamstop, double dtr = 5) {
        kx::gen::RunSpec r;
        r.Numor = numor;
        r.Header.Lambda = 6;
        r.Header.Det = 10;
        r.Header.Dtr = dtr;
        r.Header.BeamStop = beamstop;
        r.Map = map;
        ASSERT_NE(kx::gen::writerun(setup.Path, r), "");
    }

    static std::vector<double> numbers(const fs::path& p) {
        std::ifstream in(p);
        std::vector<double> v;
        for (double x; in >> x;) v.push_back(x);
        return v;
    }
};

Num show1(long n) { return Num::vector({double(n)}, Elt::Int); }

// The kept table against the reference curve about a centre in mm: both columns to 7 digits.
void expecttable(const std::vector<double>& got, const std::vector<double>& map, int R, int C,
                 std::array<double, 2> centre) {
    auto ref = ringref::average(map, R, C, centre[0], centre[1], 7.5, 300);
    ASSERT_EQ(got.size(), 2 * ref.size());
    for (std::size_t k = 0; k < ref.size(); ++k) {
        double q = ringref::q(ref[k].r, 6, 10, 7.5);
        EXPECT_NEAR(got[2 * k], q, 5e-7 * q + 1e-300) << "row " << k;
        EXPECT_NEAR(got[2 * k + 1], ref[k].y, 5e-7 * std::fabs(ref[k].y)) << "row " << k;
    }
}

TEST_F(Scratch, ScatteringAndTransmissionRunsUseTheirOwnCentre) {
    struct Case {
        long numor;
        std::array<double, 2> beamstop;
        std::array<double, 2> centre;  // mm
    } cases[] = {
        {1002, {10, 2}, {5, 2}},      // scattering: beam stop less the detector translation
        {1001, {120, 120}, {-5, 0}},  // transmission: the beam stop is not used
    };
    for (const auto& c : cases) {
        Num map = kx::gen::counts(kx::gen::poisson(
            kx::gen::isomap(40, 56, c.centre[0] / 7.5, c.centre[1] / 7.5, 700, 8, 3, 4), c.numor));
        writerun(c.numor, map, c.beamstop);
        run.Mask = Num::matrix(40, 56, std::vector<double>(40 * 56, 0), Elt::Bool);  // left by getmaps
        shells.clear();
        EXPECT_EQ(kx::shownumors(s, setup.Path, show1(c.numor)), 1);
        ASSERT_TRUE(run.Mask);
        EXPECT_EQ(run.Mask->size(), 1u);
        EXPECT_EQ(run.Mask->v[0], 1);
        EXPECT_EQ(*run.Numor, c.numor);
        ASSERT_TRUE(run.Iq);
        auto ref = ringref::average(map.v, 40, 56, c.centre[0], c.centre[1], 7.5, 300);
        ASSERT_EQ(run.Iq->rows(), ref.size());
        EXPECT_NEAR(run.Iq->at(5, 1), ref[5].y, 1e-9 * ref[5].y);
        expecttable(numbers(dir / "RadialShow" / ("q00" + std::to_string(c.numor) + ".qi")), map.v, 40, 56,
                    c.centre);
        bool converted = false;
        for (auto& cmd : shells) converted = converted || cmd == "qtf2ps radial.qtf > radial.ps";
        EXPECT_TRUE(converted) << "the I(q) page was not converted";
        EXPECT_TRUE(fs::exists("runmap.qtf"));
        EXPECT_TRUE(fs::exists("radial.qtf"));
    }
}

TEST_F(Scratch, RunsThatCannotBeShownLeaveIqAndThePages) {
    writerun(1002, kx::gen::counts(kx::gen::flatmap(8, 8, 5)), {10, 2});
    ASSERT_EQ(kx::shownumors(s, setup.Path, show1(1002)), 1);
    const Num before = *run.Iq;
    // Missing file; a one-pixel map whose only pixel is the beam centre; a file cut short.
    writerun(1003, kx::gen::counts(kx::gen::flatmap(1, 1, 5)), {5, 0});
    kx::gen::RunSpec r;
    r.Numor = 1004;
    r.Map = kx::gen::counts(kx::gen::flatmap(16, 16, 5));
    kx::Text text = kx::gen::runfiletext(r);
    std::ofstream(setup.Path + "001004") << text.substr(0, text.size() - 200);
    for (long n : {1009L, 1003L, 1004L}) {
        shells.clear();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(kx::shownumors(s, setup.Path, show1(n)), 0) << n;
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(run.Iq->v, before.v) << n;
        EXPECT_TRUE(shells.empty()) << n << ": " << shells.front();
        EXPECT_FALSE(fs::exists(dir / "RadialShow" / ("q00" + std::to_string(n) + ".qi"))) << n;
    }
    // A list: the good run counts even when others fail.
    testing::internal::CaptureStderr();
    EXPECT_EQ(kx::shownumors(s, setup.Path, Num::vector({1009, 1002}, Elt::Int)), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(kx::shownumors(s, setup.Path, Num::emptyvec()), 0);
}

// The radial average says nothing itself: its notices reach standard error
// from the driver, once for the run; standard output keeps the show's own line.
TEST_F(Scratch, RadialNoticesGoToStandardErrorOncePerRun) {
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    // A detector translated so that the centre lies 300 mm from the middle of a
    // 16 x 16 detector: shown, partial rings.
    writerun(1002, kx::gen::counts(kx::gen::flatmap(16, 16, 5)), {10, 2}, -290);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(kx::shownumors(s, setup.Path, show1(1002)), 1);
    std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, " ... radial: the beam centre (300, 2) mm lies off the detector; the rings are partial\n"), 1u)
        << err;
    EXPECT_EQ(out.find("radial"), std::string::npos) << out;
    // One pixel at the beam centre: no average, why on standard error, not shown.
    writerun(1003, kx::gen::counts(kx::gen::flatmap(1, 1, 5)), {5, 0});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(kx::shownumors(s, setup.Path, show1(1003)), 0);
    out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, " ... radial: every pixel lies at the beam centre"), 1u) << err;
    EXPECT_EQ(out, " ... show: numor 1003 gives no I(q); not shown\n");
}

TEST_F(Scratch, SubecsDisplayUsesTheMaskAndEndsWithExit) {
    // No map in memory: only "exit", no pause.
    run.RunMap = Num::emptyvec();
    testing::internal::CaptureStdout();
    kx::showsubecs(s, {0, 0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "exit\n");
    EXPECT_TRUE(sleeps.empty());

    writerun(1002, kx::gen::counts(kx::gen::flatmap(6, 6, 5)), {10, 2});
    run.Numor = 1002;
    kx::readnumor(run, 0, setup.Path, kxtest::realworld());
    std::vector<double> v(36), mk(36, 1);
    for (int k = 0; k < 36; ++k) v[k] = k;
    mk[0] = 0;
    run.RunMap = Num::matrix(6, 6, v, Elt::Int);
    run.Mask = Num::matrix(6, 6, mk, Elt::Bool);
    testing::internal::CaptureStdout();
    kx::showsubecs(s, {7.5, 0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "exit\n");
    EXPECT_EQ(sleeps, std::vector<double>{5});
    auto ref = ringref::average(v, 6, 6, 7.5, 0, 7.5, 300, std::vector<int>(mk.begin(), mk.end()));
    ASSERT_EQ(run.Iq->rows(), ref.size());
    for (std::size_t k = 0; k < ref.size(); ++k) EXPECT_NEAR(run.Iq->at(k, 1), ref[k].y, 1e-9);
    EXPECT_EQ(run.Mask->size(), 36u);  // left as it was
    EXPECT_EQ(run.RunMap->v, v);       // no correction applied
}

}  // namespace
