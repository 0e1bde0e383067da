// The I(q) page as the water commands extend it, converted by the real
// qtf2ps and rendered by the real Ghostscript: no PostScript error, the level
// line and the fit where the graph puts them, the water plot's curves drawn,
// and the efficiency picture's page.
#include <gtest/gtest.h>

#include <cmath>

#include "control/cmdloop.h"
#include "lib/ppm.h"
#include "reduce/fit.h"
#include "reduce_water/waterscratch.h"

using namespace kxwater;

namespace {

constexpr int Dpi = 144;

// What Ghostscript says about a PostScript file rendered whole.
Text gsreport(const Text& file) {
    return kx::pipe("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + file + " 2>&1", "");
}

// A page position (as the graph layer computes it) on the rendered sheet:
// a quarter point per page unit, page y to the right, page x up.
std::array<int, 2> sheet(const kxtest::Picture& p, double X, double Y) {
    const double s = 0.25 * Dpi / 72.0;
    return {static_cast<int>(std::lround(Y * s)), static_cast<int>(std::lround(p.h - X * s))};
}

// A pixel of colour (r, g, b) within d pixels of the sheet position of data point (x, y).
bool drawnnear(const kxtest::Picture& p, const kx::PsGrState& gr, double x, double y, int r, int g, int b,
               int d = 2) {
    const auto at = sheet(p, 500 + gr.ZeroPos[0] + gr.Scale[0] * x, 550 + gr.ZeroPos[1] + gr.Scale[1] * y);
    for (int dy = -d; dy <= d; ++dy)
        for (int dx = -d; dx <= d; ++dx) {
            const int px = at[0] + dx, py = at[1] + dy;
            if (px >= 0 && py >= 0 && px < p.w && py < p.h && p.is(px, py, r, g, b, 60)) return true;
        }
    return false;
}

struct WaterRender : WaterScratch {
    void SetUp() override {
        WaterScratch::SetUp();
        world.runreal = true;  // the converter runs; the viewers are found running
    }
};

}  // namespace

TEST_F(WaterRender, FitwaterShowsTheLevelLineAndTheFit) {
    const auto water = [](double q) { return 1000 - 8000 * q * q + 30000 * q * q * q * q; };
    // The first rows (the beam stop's edge) lie high above the water curve.
    iqpage(curveof(60, 0.004, [&](double q, int i) { return i <= 3 ? 1500.0 : water(q); }));
    const auto Coef = kx::fitwater(s.page, 0, run.Iq);
    ASSERT_TRUE(Coef);
    EXPECT_NEAR(Coef->v[0], 1000, 1e-6);
    ASSERT_TRUE(fs::exists("radial.ps"));
    EXPECT_EQ(gsreport("radial.ps").find("Error"), Text::npos) << gsreport("radial.ps");
    const kxtest::Picture p = kxtest::renderps("radial.ps", Dpi);
    ASSERT_FALSE(p.empty());
    // The fit (cyan) follows the water curve out to 1.2 qmax, beyond the data;
    // the level line (black) stays at the fit's value at q = 0.
    for (double q : {0.05, 0.15, 0.22, 0.27}) {
        EXPECT_TRUE(drawnnear(p, gr, q, water(q), 0, 255, 255)) << "fit at q " << q;
        EXPECT_TRUE(drawnnear(p, gr, q, 1000, 0, 0, 0)) << "level at q " << q;
    }
    EXPECT_FALSE(drawnnear(p, gr, 0.27, water(0.27), 0, 0, 0, 0)) << "the fit is not black";
    EXPECT_FALSE(drawnnear(p, gr, 0.27, 1000, 0, 255, 255, 0)) << "the level line is not cyan";
}

TEST_F(WaterRender, DetectorEfficiencyPages) {
    const Block hole{17, 24, 17, 24};
    waterrun(1200, 40, 40, 400, {hole});
    // A water curve that falls with q, so that the plots leave the axis.
    iqpage(curveof(60, 0.0006, [](double q, int) { return 400 * (1 - 200 * q * q); }));
    // The footer that the deteff command writes before it calls deteff.
    kx::writefile("paramfoot.qtf", kx::footer(kx::TxtDetEff));
    kx::clearwater(eff);
    ASSERT_TRUE(kx::deteff(s, {0, 0, 0.5, 2}, run.Iq));
    for (const char* page : {"radial.ps", "runmap.ps", "param.ps"}) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(fs::exists(page));
        const Text report = gsreport(page);
        EXPECT_EQ(report.find("Error"), Text::npos) << report;
    }
    const kxtest::Picture p = kxtest::renderps("radial.ps", Dpi);
    ASSERT_FALSE(p.empty());
    EXPECT_GT(p.count(0, 0, 255, 60), 20) << "the transmission factor (blue)";
    EXPECT_GT(p.count(0, 255, 255, 60), 20) << "the normalised fit (cyan)";
    EXPECT_NE(kxtest::pstext("runmap.ps").find("Detector Efficiency"), Text::npos);
    EXPECT_NE(kxtest::pstext("param.ps").find("Detector Efficiency"), Text::npos) << "the footer";
}
