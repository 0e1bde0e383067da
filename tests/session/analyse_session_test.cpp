// The analyse session of the run command through the real kavex: the bundled
// sample runs in the raw-data directory and the bundled command file
// (installation/sessions/analyse.cmd), which builds the reference maps with
// the reduction and water commands and analyses the two samples. What it
// logs, the reference values it keeps and the I(q) tables of both pairs are
// checked against a reckoning of their own from the generated runs: the
// direct beams' centres and counts, the background, the empty-cell map, and
// each pair's curve from the water maps that the session wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>

#include "lib/kavexrun.h"
#include "lib/pairref.h"
#include "gen/samples.h"

namespace {

namespace fs = std::filesystem;
namespace sm = kx::gen::samples;
using kxrun::numbers;
using kxrun::slurp;

// The number text of a value (7 significant digits), as the table and the log hold it.
std::string text7(double x) {
    char b[32];
    std::snprintf(b, sizeof b, "%.7g", x);
    return b;
}
double sig7(double x) { return std::stod(text7(x)); }

// A run's counts normalised as kavex normalises them (dead time, then a
// monitor of 100000; attenuator 0 and the first aperture give a factor 1).
std::vector<double> normalised(const kx::gen::RunSpec& r) {
    const double dead = 1 + r.Header.TotalCounts / r.Header.RunTime * 2.06e-6;
    std::vector<double> v = r.Map.v;
    for (double& x : v) x = std::floor(0.5 + x / dead * 100000 / r.Header.MonCounts);
    return v;
}

double sum(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return s;
}

// The dead-time corrected counts of a direct beam: every count of the
// noise-free peak lies within the window that the centre search keeps.
double peakcounts(const std::vector<double>& counts, double runtime) {
    const double n = sum(counts);
    return n / (1 - n * 2.06e-6 / runtime);
}

TEST(AnalyseSession, BuildsTheReferenceMapsAndAnalysesBothSamples) {
    kxrun::Session s;
    for (const auto& e : fs::directory_iterator(fs::path(KX_SOURCE_DIR) / "installation/sample-runs"))
        fs::copy_file(e.path(), s.data / e.path().filename());
    const std::string cmd = slurp(fs::path(KX_SOURCE_DIR) / "installation/sessions/analyse.cmd");
    ASSERT_EQ(s.run(cmd + "quit\n"), 0) << s.diag();

    // What the session logs, reckoned from the runs.
    const auto blocked = normalised(sm::run(sm::Blocked));
    const double bg = sum(blocked) / double(blocked.size());
    const double ect = peakcounts(normalised(sm::run(sm::TransEC)), 600);
    const double peako = peakcounts(sm::run(sm::TransO).Map.v, 600);
    const std::string centrec = text7(sm::CentreCx * 7.5) + " " + text7(sm::CentreCy * 7.5);
    const std::string centreo = text7(sm::CentreOx * 7.5) + " " + text7(sm::CentreOy * 7.5);
    EXPECT_EQ(s.log(), "Shown: 1010\n: Normalised\nBackground: " + text7(std::floor(0.5 + bg * 10) / 10) +
                           "\nShown: 1005\n: Normalised\nCentre: " + centrec + "\nPeak: " + text7(ect) +
                           "\nShown: 1006\n: Normalised\nShown: 1007\nShown: 1008\nCentre: " + centreo +
                           "\nPeak: " + text7(peako) + "\nShown: 1009\nAnalysed: 1002\nAnalysed: 1003\n")
        << s.diag();

    auto t = s.table("analyse.tbl");
    EXPECT_EQ(t["BackGround"], text7(bg));
    EXPECT_EQ(t["EmptyCellTC"], text7(ect));
    EXPECT_EQ(t["CentreEC"], centreo);
    EXPECT_EQ(t["Centre"], centrec);
    const auto coefwc = numbers(t["CoefWC"]), coefwo = numbers(t["CoefWO"]);
    ASSERT_EQ(coefwc.size(), 5u) << s.diag();
    ASSERT_EQ(coefwo.size(), 5u) << s.diag();
    // The water's level in counts per pixel: its dark counts and 600 seen
    // through the detector's response (one column in 16 at 0.8).
    for (double level : {coefwc[0], coefwo[0]}) EXPECT_NEAR(level, 2 + 600 * (15 + 0.8) / 16, 10);

    // The reference maps: the empty cell normalised, as read; the detector
    // efficiency from the water at both positions shows the weak columns.
    const auto ecs = normalised(sm::run(sm::ScatEC));
    EXPECT_EQ(numbers(slurp(s.work / "ecsc.map")), ecs);
    const auto ref = numbers(slurp(s.work / "refc.map")), wmask = numbers(slurp(s.work / "wmaskc.map"));
    const auto effdet = numbers(slurp(s.work / "detector.map"));
    const std::size_t n = std::size_t(sm::R * sm::C);
    ASSERT_EQ(ref.size(), n);
    ASSERT_EQ(wmask.size(), n);
    ASSERT_EQ(effdet.size(), n);
    EXPECT_EQ(numbers(slurp(s.work / "refo.map")).size(), n);
    double weak = 0, strong = 0;
    int nweak = 0, nstrong = 0, unseen = 0;
    for (int i = 0; i < sm::R; ++i)
        for (int j = 0; j < sm::C; ++j) {
            const double e = effdet[i * sm::C + j];
            if (e == 0) { ++unseen; continue; }
            (sm::efficiency(i, j) < 1 ? weak : strong) += e;
            ++(sm::efficiency(i, j) < 1 ? nweak : nstrong);
        }
    EXPECT_EQ(unseen, 0) << "pixels that neither water run saw";
    EXPECT_NEAR((weak / nweak) / (strong / nstrong), 0.8, 0.02);
    // The water mask of C leaves out the beam stop's shadow at C (the pixel
    // next to the centre) and keeps what lies further out.
    EXPECT_EQ(wmask[32 * sm::C + 29], 0);
    EXPECT_EQ(wmask[32 * sm::C + 50], 1);
    // Each water reference map is made around the beam centre of its own
    // position (deteff reads CentreEC: 1005's for the water at C, 1008's for
    // the water at O), so it is the same at any two pixels that lie mirrored
    // about that centre, and only about that one.
    const auto refo = numbers(slurp(s.work / "refo.map"));
    ASSERT_EQ(refo.size(), n);
    struct Centred {
        const char* name;
        const std::vector<double>& map;
        double cx, cy;  // pixels
    };
    for (const Centred& c : {Centred{"refc.map", ref, sm::CentreCx, sm::CentreCy},
                             Centred{"refo.map", refo, sm::CentreOx, sm::CentreOy}}) {
        SCOPED_TRACE(c.name);
        auto mirrored = [&](double cx, double cy) {
            // Pixel (i, j) lies at x = j + 0.5 - C/2, y = i + 0.5 - R/2.
            const int di = int(2 * cy + sm::R - 1), dj = int(2 * cx + sm::C - 1);
            int pairs = 0, same = 0;
            for (int i = 0; i < sm::R; ++i)
                for (int j = 0; j < sm::C; ++j) {
                    const int mi = di - i, mj = dj - j;
                    if (mi < 0 || mi >= sm::R || mj < 0 || mj >= sm::C) continue;
                    ++pairs;
                    same += c.map[i * sm::C + j] == c.map[mi * sm::C + mj];
                }
            return std::pair{pairs, same};
        };
        const auto [pairs, same] = mirrored(c.cx, c.cy);
        EXPECT_GT(pairs, sm::R * sm::C / 4);
        EXPECT_EQ(same, pairs);
        // About the other position's centre most mirrored pixels differ.
        const auto [opairs, osame] = mirrored(c.cx == sm::CentreCx ? sm::CentreOx : sm::CentreCx, c.cy);
        EXPECT_LT(osame, opairs / 2);
    }

    // Exactly the two analysed pairs are kept, under their scattering runs,
    // each as the reckoning of its pair gives it.
    std::set<std::string> kept;
    for (const auto& e : fs::directory_iterator(s.work / "RadialAnalyse")) kept.insert(e.path().filename());
    EXPECT_EQ(kept, (std::set<std::string>{"q001002.qi", "q001003.qi"}));
    struct Pair {
        long trans, scat;
    };
    for (const Pair p : {Pair{sm::TransA1, sm::ScatA}, Pair{sm::TransB1, sm::ScatB}}) {
        SCOPED_TRACE("pair " + std::to_string(p.trans) + " " + std::to_string(p.scat));
        const auto scat = sm::run(p.scat);
        pairref::Inputs in;
        in.rows = sm::R;
        in.cols = sm::C;
        in.counts = scat.Map.v;
        in.totalcounts = scat.Header.TotalCounts;
        in.runtime = 600;
        in.moncounts = 250;
        in.bg = sig7(bg);
        in.sampleT = sig7(peakcounts(normalised(sm::run(p.trans)), 600));
        in.emptycellT = sig7(ect);
        in.ecs = ecs;
        in.ref = ref;
        in.wmask = wmask;
        in.effdet = effdet;
        in.coefw1 = coefwc[0];
        in.cx = sm::CentreCx * 7.5;
        in.cy = sm::CentreCy * 7.5;
        in.det = 2;
        in.lambda = 6;
        const auto want = pairref::reckon(in).iq;
        char name[32];
        std::snprintf(name, sizeof name, "q%06ld.qi", p.scat);
        const auto got = numbers(slurp(s.work / "RadialAnalyse" / name));
        ASSERT_EQ(got.size(), 2 * want.size()) << s.diag();
        for (std::size_t k = 0; k < want.size(); ++k) {
            EXPECT_NEAR(got[2 * k], want[k].r, 1e-6 * want[k].r) << "row " << k;
            EXPECT_NEAR(got[2 * k + 1], want[k].y, 1e-5 * std::fabs(want[k].y)) << "row " << k;
        }
    }
}

}  // namespace
