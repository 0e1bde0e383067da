// Beam-centre search: the running integral, the window thresholds with their
// wrap-around and row-10 rules, refusals, and the centre of generated
// direct-beam run files read by the real reader in a scratch directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "lib/realworld.h"
#include "gen/genrun.h"
#include "lib/fakeworld.h"
#include "reduce/peak.h"
#include "scratch.h"
#include "util/numtext.h"

using kx::Elt;
using kx::Num;

namespace {

struct Peak : kxcalib::ScratchDir {
    kx::CurrentRun run;
    kx::XvState xv;
    kx::InstrSetup setup;
    kxtest::FakeWorld world;

    void SetUp() override {
        ScratchDir::SetUp();
        world.answers.push_back({4242});  // a map viewer already runs
    }
    void use(Num map, double RunTime = 60) {
        kx::RunHeader h;
        h.RunTime = RunTime;
        h.TransScat = "Transmission";
        run.Header = h;
        run.Numor = 4711;
        run.RunMap = std::move(map);
    }
    std::optional<std::array<double, 3>> peak(int V = 0) { return kx::getpeak(run, xv, V, setup, world.env()); }
};

// 12 x 12 map with 1000 counts in a block of 4 rows (5 to 8) and 5 columns (4 to 8),
// 1-based: centre x = 6 - 0.5 - 6 = -0.5, y = 6.5 - 0.5 - 6 = 0 pixels.
Num block() {
    Num m = Num::matrix(12, 12, {}, Elt::Int);
    for (std::size_t i = 4; i < 8; ++i)
        for (std::size_t j = 3; j < 8; ++j) m.at(i, j) = 50;
    return m;
}

TEST(Cumint, EvenAndWideCells) {
    const Num even = kx::cumint(Num::matrix(3, 2, {1, 2, 2, 2, 3, 2}));
    EXPECT_EQ(even.shape, (std::vector<std::size_t>{4, 2}));
    EXPECT_EQ(even.v, (std::vector<double>{0.5, 0, 1.5, 2, 2.5, 4, 3.5, 6}));
    // a gap between kept columns is one wide cell; the last edge repeats the last step
    const Num gap = kx::cumint(Num::matrix(3, 2, {0, 1, 1, 1, 4, 1}));
    EXPECT_EQ(gap.v, (std::vector<double>{-0.5, 0, 0.5, 1, 2.5, 2, 5.5, 5}));
}

TEST_F(Peak, SymmetricPeakGivesItsPixelCentre) {
    // peak on column 40 and row 20 of a 64 x 48 map: x = 40 - 0.5 - 24, y = 20 - 0.5 - 32
    struct Case {
        std::size_t R, C;
        double cx, cy, sigma;
    };
    for (const Case& c : {Case{64, 48, 15.5, -12.5, 1.5}, Case{32, 32, -3.5, 6.5, 2.5}, Case{128, 96, 0.5, -0.5, 1}}) {
        SCOPED_TRACE(std::to_string(c.cx) + " " + std::to_string(c.cy));
        use(kx::gen::counts(kx::gen::gaussmap(c.R, c.C, c.cx, c.cy, c.sigma, 10000, 2)));
        const auto r = peak();
        ASSERT_TRUE(r.has_value());
        EXPECT_NEAR((*r)[0], c.cx * 7.5, 1e-9);
        EXPECT_NEAR((*r)[1], c.cy * 7.5, 1e-9);
    }
}

TEST_F(Peak, WindowCropAndPeakCounts) {
    // sigma 3, peak 10000 on level 2 at the centre of row 30, column 20 (64 x 40);
    // row 10 holds 40 in column 1, far from the peak, so the column threshold is
    // 3 * 40 + 100.02 (columns |dx| <= 8 bright) while the row threshold, on row 10
    // of the column-cropped map, is 3 * 2 + 100.02 (rows |dy| <= 9 bright).
    Num m = kx::gen::counts(kx::gen::gaussmap(64, 40, -0.5, -2.5, 3, 10000, 2));
    m.at(9, 0) = 40;
    use(m);
    const auto r = peak();
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(run.RunMap->shape, (std::vector<std::size_t>{23, 21}));
    // the window: rows 30 +- 11, columns 20 +- 10 (1-based)
    double N = 0;
    for (std::size_t i = 18; i <= 40; ++i)
        for (std::size_t j = 9; j <= 29; ++j) N += m.at(i, j);
    EXPECT_EQ(run.RunMap->at(0, 0), m.at(18, 9));
    EXPECT_NEAR((*r)[2], N / (1 - N * 2.06e-6 / 60), 1e-6 * N);
    EXPECT_NEAR((*r)[0], -0.5 * 7.5, 1e-9);
    EXPECT_NEAR((*r)[1], -2.5 * 7.5, 1e-9);
    // the cropped map is shown as the map picture
    EXPECT_NE(std::find(world.commands.begin(), world.commands.end(), "qtf2ps runmap.qtf > runmap.ps"),
              world.commands.end());
    EXPECT_TRUE(std::filesystem::exists("runmap.qtf"));
}

TEST_F(Peak, DeadTimeCorrectionAndTraces) {
    // N = 1000 counts in 1 s: 1 / (1/1000 - 2.06e-6) = 1002.064
    use(block(), 1);
    testing::internal::CaptureStdout();
    const auto r = peak(1);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR((*r)[2], 1002.064, 5e-4);
    EXPECT_NEAR((*r)[0], -0.5 * 7.5, 1e-12);
    EXPECT_NEAR((*r)[1], 0, 1e-12);
    // traces: Max, XIndex, YIndex, shape, the cropped map last row first, N
    EXPECT_EQ(out.substr(0, 8), "     50\n");
    EXPECT_NE(out.find("      8      9\n"), std::string::npos) << out;  // 4 + 4 rows, 5 + 4 columns
    // then the 8 rows of the map and N (the map picture's own trace may follow)
    EXPECT_NE(out.find("      0      0     50     50     50     50     50      0      0\n"
                       "      0      0      0      0      0      0      0      0      0\n"
                       "      0      0      0      0      0      0      0      0      0\n"
                       "   1000\n"),
              std::string::npos)
        << out;
}

TEST_F(Peak, WrapAroundAtTheEdgeAndThresholdIsStrict) {
    // bright pixels in column 1 keep columns C-1, C, 1, 2, 3 (C = 16); their
    // integral runs across the gap from column 3 to column 15 as one wide cell
    Num m = Num::matrix(12, 16, {}, Elt::Int);
    for (std::size_t i = 3; i < 8; ++i) m.at(i, 0) = 100;
    // equal to the threshold 3 * 0 + 0.01 * 100 = 1: not bright, so no column more
    m.at(4, 8) = 1;
    use(m);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    peak(1);  // one bright column gives no slope of the x profile: refused after the window traces
    testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    for (std::size_t p = 0, e; (e = out.find('\n', p)) != std::string::npos; p = e + 1)
        lines.push_back(out.substr(p, e - p));
    ASSERT_GE(lines.size(), 5u) << out;
    EXPECT_EQ(lines[0], "    100");
    EXPECT_EQ(kx::execute(lines[1]).v, (std::vector<double>{-7.5, -6.5, -5.5, 6.5, 7.5}));
    EXPECT_EQ(kx::execute(lines[2]).v, (std::vector<double>{-4.5, -3.5, -2.5, -1.5, -0.5, 0.5, 1.5, 2.5, 3.5}));
    EXPECT_EQ(lines[3], "      9      5");
    EXPECT_EQ(lines[4], "      0      0      0      0      0");  // the last kept row comes first
    EXPECT_EQ(lines[5], "      0      0      0      0      0");
    EXPECT_EQ(lines[7], "    100      0      0      0      0");

    const Num in = kx::cumint(Num::matrix(5, 2, {-7.5, 500, -6.5, 0, -5.5, 0, 6.5, 0, 7.5, 0}));
    EXPECT_EQ(in.v[7], 500);   // after column 3: 500 over width 1
    EXPECT_EQ(in.at(3, 0), (-5.5 + 6.5) / 2);  // the edge inside the wide cell
}

TEST_F(Peak, MapsWithoutAUsablePeakAreRefusedUncropped) {
    struct Case {
        const char* what;
        Num map;
        double RunTime;
        const char* says;
    };
    Num flat = Num::matrix(12, 12, std::vector<double>(144, 5), Elt::Int);
    Num narrow = Num::matrix(12, 12, {}, Elt::Int);
    narrow.at(3, 4) = 1000;  // one pixel: its integral jumps from 0 to 1, no point between 20 and 80 %
    const Num good = block();
    const Case cases[] = {
        {"fewer than 10 rows", Num::matrix(9, 12, std::vector<double>(108, 1), Elt::Int), 60, "at least 10 rows"},
        {"failed read", Num::emptyvec(), 60, "at least 10 rows"},
        {"flat map", flat, 60, "no pixel above"},
        {"single pixel", narrow, 60, "no line between 20 % and 80 %"},
        {"counting time 0", good, 0, "no finite dead-time-corrected count"},
        {"dead time term beyond 1", good, 0.002, "no finite dead-time-corrected count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use(c.map, c.RunTime);
        world.commands.clear();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(peak().has_value());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(run.RunMap->shape, c.map.shape);
        EXPECT_TRUE(world.commands.empty());
    }
    kx::CurrentRun none;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kx::getpeak(none, xv, 0, setup, world.env()).has_value());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("undefined value (RunMap) used"), std::string::npos);
}

// A direct-beam transmission run written by the generator and read by the reader.
TEST_F(Peak, GeneratedDirectBeamRun) {
    for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(KX_SOURCE_DIR) / "installation/work"))
        if (e.is_regular_file()) std::filesystem::copy_file(e.path(), dir / e.path().filename());
    std::filesystem::create_directory("data");
    struct Case {
        long numor;
        double cx, cy;
        bool noise;
        double tol;  // pixels
    };
    for (const Case& c : {Case{1201, 10.5, -7.5, false, 1e-9}, Case{1202, -20.25, 13.7, true, 0.05}}) {
        SCOPED_TRACE(c.numor);
        kx::gen::RunSpec s;
        s.Numor = c.numor;
        s.Header.BeamStop = {60, 0};  // moved out of the beam: a transmission run
        Num mean = kx::gen::gaussmap(128, 128, c.cx, c.cy, 2, 20000, 1);
        s.Map = c.noise ? kx::gen::poisson(mean, 7) : kx::gen::counts(mean);
        s.Header.TotalCounts = kx::gen::total(s.Map);
        ASSERT_FALSE(kx::gen::writerun("data", s).empty());
        run.Numor = c.numor;
        testing::internal::CaptureStderr();
        kx::readnumor(run, 0, "data", kxtest::realworld());
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(run.RunMap && run.RunMap->isMatrix());
        ASSERT_EQ(run.Header->TransScat, "Transmission");
        const auto r = peak();
        ASSERT_TRUE(r.has_value());
        EXPECT_NEAR((*r)[0] / 7.5, c.cx, c.tol);
        EXPECT_NEAR((*r)[1] / 7.5, c.cy, c.tol);
        EXPECT_LT(run.RunMap->rows(), 20u);
        EXPECT_LT(run.RunMap->cols(), 20u);
    }
}

}  // namespace
