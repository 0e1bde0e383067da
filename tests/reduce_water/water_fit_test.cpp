// The even fit of a water curve and what fitwater and waterplot add to the
// I(q) page, with the converter's shell recorded instead of run.
#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <numbers>

#include "pages/colours.h"
#include "reduce/fit.h"
#include "reduce_water/waterscratch.h"
#include "util/numtext.h"

using namespace kxwater;

namespace {

// A small repeatable noise in [-a, a].
double noise(int i, double a) { return a * std::sin(12.9898 * i + 78.233 * i * i); }

// Builds the 50-point q grid that the expected curves are drawn on, running from 0 to 1.2 times
// the top q. For qmax 0.24 it ends at 0.288; for 0.4 it ends at 0.48. The page text is compared
// exactly, so this grid must match the one the drawing code uses.
Num grid(double qmax) { return kx::linspace(Num::scalar(50, Elt::Int), Num::vector({0.0, 1.2 * qmax})); }

// Interleaves x and y into an n x 2 matrix of (x, y) rows, the form passed to kx::curve. It reads
// y.v[i] for every i of x, so y must be at least as long as x.
Num pointsof(const Num& x, const Num& y) {
    std::vector<double> v;
    for (std::size_t i = 0; i < x.size(); ++i) {
        v.push_back(x.v[i]);
        v.push_back(y.v[i]);
    }
    return Num::matrix(x.size(), 2, v);
}

}  // namespace

TEST(WaterFit, RecoversTheEvenPolynomialOfAWaterCurve) {
    const double c0 = 1000, c2 = -8000, c4 = 30000;
    // An even polynomial whose coefficients 0, 2 and 4 the fit must return; for example, at q =
    // 0.1 it gives 1000 - 80 + 3 = 923.
    const auto water = [&](double q) { return c0 + c2 * q * q + c4 * q * q * q * q; };
    struct Case {
        const char* what;
        Num Iq;
        double tol0, tol2, tol4, tolodd;
    } cases[] = {
        {"exact", curveof(60, 0.004, [&](double q, int) { return water(q); }), 1e-7, 1e-5, 1e-4, 1e-5},
        {"noisy", curveof(60, 0.004, [&](double q, int i) { return water(q) + noise(i, 0.5); }), 0.5, 60, 1200,
         1e-5},
        // The rows at the beam stop's edge lie far off the water curve: they are left out.
        {"beam-stop edge",
         curveof(60, 0.004, [&](double q, int i) { return i <= 3 ? 6000.0 : water(q) + noise(i, 0.5); }), 0.5, 60,
         1200, 1e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The result is checked as five coefficients, indexed by power, from q^0 up to q^4.
        const auto Coef = kx::waterfit(c.Iq);
        ASSERT_TRUE(Coef);
        ASSERT_EQ(Coef->size(), 5u);
        EXPECT_NEAR(Coef->v[0], c0, c.tol0);
        EXPECT_NEAR(Coef->v[2], c2, c.tol2);
        EXPECT_NEAR(Coef->v[4], c4, c.tol4);
        // The mirrored table is symmetric: odd powers vanish to rounding, relative to the even ones.
        EXPECT_NEAR(Coef->v[1] / c0, 0, c.tolodd);
        EXPECT_NEAR(Coef->v[3] / c0, 0, c.tolodd);
    }
}

TEST(WaterFit, NoRowNearTheQuadraticUsesEveryRow) {
    // All intensities below 0: no row lies within 0.1 x Imax (< 0) of the first fit.
    const Num Iq = curveof(20, 0.01, [](double q, int i) { return -100 - 50 * q * q + noise(i, 1); });
    // Mirrors the table: the rows are taken from last to first with q negated, so the 20 rows
    // become 20 rows at -q. The loop form i-- > 0 visits rows-1 down to 0 without unsigned
    // underflow.
    std::vector<double> m;
    for (std::size_t i = Iq.rows(); i-- > 0;) m.insert(m.end(), {-Iq.at(i, 0), Iq.at(i, 1)});
    // Appends the original rows after the mirrored ones, giving the 40-row table that waterfit is
    // expected to fit when it drops no row.
    m.insert(m.end(), Iq.v.begin(), Iq.v.end());
    const auto want = kx::polyfit(4, Num::matrix(40, 2, m));
    const auto got = kx::waterfit(Iq);
    ASSERT_TRUE(want && got);
    // The tolerance is relative to the constant term, so it scales with the curve's level.
    for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(got->v[k], want->v[k], 1e-9 * std::fabs(want->v[0])) << k;
}

TEST_F(WaterScratch, FitwaterDrawsTheLevelLineAndTheFitOnTheIqPage) {
    const Num Iq = curveof(60, 0.004, [](double q, int i) { return 1000 - 8000 * q * q + noise(i, 0.5); });
    iqpage(Iq);
    const Text page = slurp("radial.qtf");
    // Each Norm case starts from the same saved page and an empty command list, so the expected
    // text is the page plus exactly one set of additions.
    for (int Norm : {0, 1}) {
        SCOPED_TRACE(Norm);
        kx::writefile("radial.qtf", page);
        world.commands.clear();
        const auto Coef = kx::fitwater(s.page, Norm, run.Iq);
        ASSERT_TRUE(Coef);
        EXPECT_EQ(Coef->v, kx::waterfit(Iq)->v) << "the unnormalised fit whatever Norm is";

        // What the page must hold after it: black, width 1, the level line, width 3, cyan, the fit, black.
        const Num Q = grid(0.24);
        // With Norm 1, every drawn coefficient is divided by the constant term, so the level line
        // sits at 1. The returned Coef stays unnormalised.
        Num drawn = *Coef;
        if (Norm == 1)
            for (double& c : drawn.v) c /= Coef->v[0];
        kx::PsPage want;
        want.PS = page;
        kx::colour(want, "black");
        kx::pensize(want, Num::scalar(1, Elt::Int));
        *want.PS += kx::curve(gr, pointsof(Q, Num::vector(std::vector<double>(50, drawn.v[0]))));
        kx::pensize(want, Num::scalar(3, Elt::Int));
        kx::colour(want, "cyan");
        *want.PS += kx::curve(gr, pointsof(Q, kx::polyval(drawn, Q)));
        kx::colour(want, "black");
        EXPECT_EQ(*pg.PS, *want.PS);
        EXPECT_EQ(slurp("radial.qtf"), *pg.PS);
        // Exactly one conversion per fit, and no other shell command.
        EXPECT_EQ(world.commands, std::vector<std::string>{"qtf2ps radial.qtf > radial.ps"});
    }
    // A second fit reads the first one's lines back and adds its own.
    const Text first = slurp("radial.qtf");
    ASSERT_TRUE(kx::fitwater(s.page, 1, run.Iq));
    // rfind(first, 0) == 0 checks that the new file starts with the first fit's whole text.
    EXPECT_EQ(slurp("radial.qtf").rfind(first, 0), 0u);
    EXPECT_GT(slurp("radial.qtf").size(), first.size());
}

// An I(q) page that cannot be read back, written or converted is said as not
// drawn, once; the fit is made all the same.
TEST_F(WaterScratch, APageThatCannotBeExtendedIsSaidAndTheFitStands) {
    const Num Iq = curveof(60, 0.004, [](double q, int i) { return 1000 - 8000 * q * q + noise(i, 0.5); });
    iqpage(Iq);
    const Text page = slurp("radial.qtf");
    run.Numor = 1007;
    // Points the page at xv and run, so that the "Not drawn" line can name numor 1007 and be
    // recorded in xv.
    s.page.xv = &xv;
    s.page.run = &run;
    struct Case {
        const char* name;
        std::function<void()> breakit;
        std::string line;
    };
    const Case cases[] = {
        {"read back", [&] { world.countsteps = true, world.failstep = 1; }, "Not drawn: 1007 radial.qtf: Input/output error"},
        {"written", [&] { world.countsteps = true, world.failstep = 2; }, "Not drawn: 1007 radial.qtf: No space left on device"},
        {"converted", [&] { world.status = [](const std::string& c) { return c.rfind("qtf2ps", 0) == 0 ? 1 << 8 : 0; }; },
         "Not drawn: 1007 radial.ps: qtf2ps ended with status 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kx::writefile("radial.qtf", page);
        // Clears all fault injection before each case, so that a failstep or status hook from the
        // previous case cannot fire here.
        world.steps = 0;
        world.countsteps = false;
        world.status = nullptr;
        xv.Unlogged.clear();
        c.breakit();
        testing::internal::CaptureStdout();
        const auto Coef = kx::fitwater(s.page, 0, run.Iq);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(Coef);
        EXPECT_EQ(Coef->v, kx::waterfit(Iq)->v);
        // The message is printed once on stdout and recorded once in xv.Unlogged, while the fit is
        // still returned.
        EXPECT_EQ(out, c.line + "\n");
        EXPECT_EQ(xv.Unlogged, std::vector<Text>{c.line});
        EXPECT_FALSE(xv.NotDrawn[int(kx::Viewer::Iq)].empty());
    }
    // Drawn again: the page stands.
    kx::writefile("radial.qtf", page);
    // With the faults removed, a successful draw empties the I(q) entry of NotDrawn again.
    world.countsteps = false;
    world.status = nullptr;
    ASSERT_TRUE(kx::fitwater(s.page, 0, run.Iq));
    EXPECT_TRUE(xv.NotDrawn[int(kx::Viewer::Iq)].empty());
}

TEST_F(WaterScratch, FitsThatCannotBeMadeLeaveThePageAsItWas) {
    iqpage(curveof(60, 0.004, [](double q, int) { return 1000 - 8000 * q * q; }));
    // The page in memory is set to text that differs from the file, so a write to either one would
    // be seen.
    pg.PS = Text("page in work\n");
    const Text page = slurp("radial.qtf");
    struct Case {
        const char* what;
        std::optional<Num> Iq;
        const char* message;
    } cases[] = {
        {"no run shown", std::nullopt, "undefined value (Iq) used"},
        {"two rows", curveof(2, 0.01, [](double, int) { return 5.0; }), "too few points"},
        {"one q value in the range", Num::matrix(5, 2, {0.05, 1, 0.05, 2, 0.05, 3, 0.05, 4, 0.1, 5}), "no unique fit"},
        {"nothing scattered", curveof(30, 0.01, [](double, int) { return 0.0; }), "domain failure"},
        {"not a table", Num::vector({1, 2, 3}), "no I(q) table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.commands.clear();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(kx::fitwater(s.page, 0, c.Iq));
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
        EXPECT_EQ(*pg.PS, "page in work\n");
        EXPECT_EQ(slurp("radial.qtf"), page);
        EXPECT_TRUE(world.commands.empty());
    }
    // Before any graph was drawn there is no frame to draw the fit in.
    kx::PsGrState none;
    kx::WaterPage nopage{pg, none, env};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kx::fitwater(nopage, 0, run.Iq));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("undefined value (ZeroPos) used"), std::string::npos);
    EXPECT_EQ(*pg.PS, "page in work\n");
}

TEST_F(WaterScratch, WaterplotDrawsTheTransmissionFactorAndTheCorrectedFit) {
    // q up to 0.4: the grid reaches 0.48, past the angle of 90 degrees (q about 0.3702).
    const Num Iq = curveof(40, 0.01, [](double, int) { return 1.0; });
    iqpage(Iq);
    pg.PS = slurp("radial.qtf");
    const Text page = *pg.PS;
    const double AttW = 0.6;
    const kx::CentreAttWCoef arg{{1, 2}, AttW, {1, 0, -2, 0, 0.5}};
    ASSERT_TRUE(kx::waterplot(s.page, arg, Iq));

    // Grid 0 to 0.48 in 49 steps of about 0.0098. The angle below reaches 90 degrees near q =
    // 0.3702, so points 0 to 37 are kept, 38 in all, which lies within the 36 to 49 bounds checked
    // below.
    const Num Q = grid(0.4);
    std::vector<double> q, W, FW;
    for (double x : Q.v) {
        // The scattering angle as this test derives it from q. The loop stops at the first grid
        // point whose angle is not below 90 degrees, where 1/cos would no longer be positive.
        const double th = 2 * std::asin(12 * x / (2 * std::numbers::pi));
        if (!(th < std::numbers::pi / 2)) break;
        q.push_back(x);
        // The transmission factor AttW^((1/cos th - 1)/2). At q = 0 the angle is 0, so the factor
        // is exactly 1, as checked below.
        W.push_back(std::pow(AttW, (1 / std::cos(th) - 1) / 2));
        // The fit coefficients {1, 0, -2, 0, 0.5} evaluated at x, divided by the factor: the
        // corrected fit drawn in cyan.
        FW.push_back((1 - 2 * x * x + 0.5 * x * x * x * x) / W.back());
    }
    ASSERT_EQ(W.front(), 1.0);
    ASSERT_LT(q.size(), 50u);
    ASSERT_GT(q.size(), 35u);
    kx::PsPage want;
    want.PS = page;
    kx::colour(want, "blue");
    *want.PS += kx::curve(gr, pointsof(Num::vector(q), Num::vector(W)));
    kx::colour(want, "cyan");
    *want.PS += kx::curve(gr, pointsof(Num::vector(q), Num::vector(FW)));
    kx::colour(want, "black");
    EXPECT_EQ(*pg.PS, *want.PS);
    EXPECT_EQ(slurp("radial.qtf"), *pg.PS);
    EXPECT_EQ(world.commands, std::vector<std::string>{"qtf2ps radial.qtf > radial.ps"});

    // A transmission of 0 or below has no factor; a page not read has nothing to extend.
    for (double bad : {0.0, -0.5}) {
        // A copy with only AttW changed, so that only this item can cause the refusal.
        kx::CentreAttWCoef a = arg;
        a.AttW = bad;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(kx::waterplot(s.page, a, Iq));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("AttW"), std::string::npos);
    }
    // The refused calls left the page as the successful draw made it.
    EXPECT_EQ(*pg.PS, *want.PS);
    pg.PS.reset();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kx::waterplot(s.page, arg, Iq));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("undefined value (PS) used"), std::string::npos);
    // The only conversion is the one from the successful draw; the refusals ran no command.
    EXPECT_EQ(world.commands.size(), 1u);
}

TEST(WaterFit, CoefWLineIsTheNumberTextSqueezed) {
    // The 1e-12 coefficient must survive the squeezing as a number that parses back, keeping the
    // vector at five entries.
    const Text line = kx::coefwline(Num::vector({1000.5, 0, -8000, 1e-12, 30000}));
    EXPECT_EQ(line.rfind("CoefW = ", 0), 0u);
    EXPECT_EQ(line.find("  "), Text::npos);
    EXPECT_NE(line.back(), ' ');
    // substr(8) skips the eight characters of "CoefW = ", so only the number text is parsed back.
    const Num back = kx::execute(line.substr(8));
    ASSERT_EQ(back.size(), 5u);
    EXPECT_NEAR(back.v[0], 1000.5, 1e-9);
    EXPECT_NEAR(back.v[2], -8000, 1e-9);
    EXPECT_NEAR(back.v[4], 30000, 1e-9);
}
