// Detector geometry, rebinning, smoothing, the radial average and the q scale.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "reduce/geometry.h"
#include "reduce/radial.h"
#include "lib/ringref.h"

using kx::Elt;
using kx::Num;

namespace {

Num curve(std::vector<double> xy) {
    const std::size_t n = xy.size() / 2;
    return Num::matrix(n, 2, std::move(xy));
}
Num intmap(std::size_t r, std::size_t c, std::vector<double> v) { return Num::matrix(r, c, std::move(v), Elt::Int); }

void expectcurve(const Num& got, const std::vector<double>& want, double tol = 1e-12) {
    ASSERT_TRUE(got.isMatrix());
    ASSERT_EQ(got.cols(), 2u);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got.v[k], want[k], tol) << "element " << k;
}

}  // namespace

TEST(Distmap, FourByFourAboutTheMiddle) {
    Num d = kx::distmap({0, 0, 7.5}, {4, 4});
    ASSERT_EQ(d.shape, (std::vector<std::size_t>{16}));
    EXPECT_EQ(d.type, Elt::Real);
    const double row1[] = {2.1213203, 1.5811388, 1.5811388, 2.1213203};
    const double row2[] = {1.5811388, 0.7071068, 0.7071068, 1.5811388};
    for (int j = 0; j < 4; ++j) {
        EXPECT_NEAR(d.v[j], row1[j], 1e-7);
        EXPECT_NEAR(d.v[4 + j], row2[j], 1e-7);
        EXPECT_DOUBLE_EQ(d.v[12 + j], d.v[j]);  // symmetric top to bottom
    }
}

TEST(Distmap, RavelOrderAndShapes) {
    // 2 x 3 map: element 4 (index 3) is row 2, column 1: x = -1, y = 0.5.
    Num d = kx::distmap({0, 0, 7.5}, {2, 3});
    EXPECT_DOUBLE_EQ(d.v[3], std::hypot(-1.0, 0.5));
    // 2 x 4 map: x runs -1.5 .. 1.5, y is +-0.5.
    Num e = kx::distmap({0, 0, 7.5}, {2, 4});
    EXPECT_DOUBLE_EQ(e.v[0], std::hypot(1.5, 0.5));
    EXPECT_DOUBLE_EQ(e.v[5], std::hypot(0.5, 0.5));
}

TEST(Distmap, CentreInMillimetresShiftsByPixels) {
    Num base = kx::distmap({0, 0, 7.5}, {5, 6});
    Num right = kx::distmap({7.5, 0, 7.5}, {5, 6});  // one column towards higher columns
    Num down = kx::distmap({0, 7.5, 7.5}, {5, 6});   // one row towards higher rows
    for (std::size_t i = 0; i < 5; ++i)
        for (std::size_t j = 0; j < 5; ++j) EXPECT_DOUBLE_EQ(right.v[i * 6 + j + 1], base.v[i * 6 + j]);
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 6; ++j) EXPECT_DOUBLE_EQ(down.v[(i + 1) * 6 + j], base.v[i * 6 + j]);
}

TEST(Rectmask, EdgesCountAsInside) {
    struct Case {
        double sx, sy;
        int zeros;
    } cases[] = {{2, 2, 4}, {3, 3, 16}, {0, 0, 0}, {1, 3, 8}};
    for (const auto& c : cases) {
        Num m = kx::rectmask({0, 0, 7.5, c.sx, c.sy}, {4, 4});
        ASSERT_EQ(m.shape, (std::vector<std::size_t>{4, 4}));
        EXPECT_EQ(m.type, Elt::Bool);
        int zeros = 0;
        for (double x : m.v) zeros += x == 0;
        EXPECT_EQ(zeros, c.zeros) << "sizes " << c.sx << " " << c.sy;
    }
    Num m = kx::rectmask({0, 0, 7.5, 2, 2}, {4, 4});
    EXPECT_EQ(m.at(1, 1), 0);
    EXPECT_EQ(m.at(2, 2), 0);
    EXPECT_EQ(m.at(0, 1), 1);
    // A pixel centre exactly on the beam centre is inside even a rectangle of size 0.
    Num odd = kx::rectmask({0, 0, 7.5, 0, 0}, {3, 3});
    EXPECT_EQ(odd.at(1, 1), 0);
    // Sizes are pixels whatever the pixel size; the centre moves with it.
    EXPECT_EQ(kx::rectmask({0, 0, 1, 9, 12}, {20, 20}).v, kx::rectmask({0, 0, 7.5, 9, 12}, {20, 20}).v);
    EXPECT_NE(kx::rectmask({15, 0, 7.5, 9, 12}, {20, 20}).v, kx::rectmask({15, 0, 1, 9, 12}, {20, 20}).v);
}

TEST(Geometry, AngleAndQOfAPixel) {
    // 100 pixels of 7.5 mm at 10 m, wavelength 6.
    const double theta = kx::scatterangle(100, 7.5, 10);
    EXPECT_NEAR(theta, 0.0748598, 5e-8);
    EXPECT_NEAR(kx::qof(theta, 6), 0.0783747, 5e-8);
    EXPECT_EQ(kx::qof(kx::scatterangle(0, 7.5, 10), 6), 0);
    // The water plot inverts q as if the wavelength were 24, and gives pi past the arcsine.
    EXPECT_NEAR(kx::qof(kx::waterplotangle(0.2), 24), 0.2, 1e-12);  // 12 / (2 pi) = 24 / (4 pi)
    EXPECT_EQ(kx::waterplotangle(0), 0);
    EXPECT_EQ(kx::waterplotangle(0.53), std::numbers::pi);
}

TEST(Geometry, BothFormsOfTheAttenuationAgree) {
    struct Case {
        double att, theta, want;
    } cases[] = {
        {0.5, 0, 1},
        {0.5, std::acos(0.5), std::sqrt(0.5)},
        {0.8, std::acos(0.5), std::sqrt(0.8)},
        {0.5, std::acos(0.25), std::pow(0.5, 1.5)},
        {1, 0.3, 1},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(kx::attenuation(c.att, c.theta), c.want, 1e-12) << c.att << " " << c.theta;
        EXPECT_NEAR(kx::attenuationexp(c.att, c.theta), c.want, 1e-12) << c.att << " " << c.theta;
    }
}

TEST(Geometry, DetectorPositionAndCentreOnTheDetector) {
    EXPECT_TRUE(kx::positionC(-5));
    EXPECT_TRUE(kx::positionC(30));
    EXPECT_FALSE(kx::positionC(30.001));
    // A 4 x 6 map spans x -3..3 and y -2..2 pixels; the edges still count.
    EXPECT_TRUE(kx::centreondetector({3 * 7.5, 2 * 7.5}, 7.5, {4, 6}));
    EXPECT_FALSE(kx::centreondetector({3 * 7.5 + 0.1, 0}, 7.5, {4, 6}));
    EXPECT_FALSE(kx::centreondetector({0, -2 * 7.5 - 0.1}, 7.5, {4, 6}));
}

TEST(Binxy, UpperBoundFormsItsOwnBin) {
    Num r = kx::binxy({2, 0, 2}, curve({0, 10, 0.5, 20, 1, 30, 1.5, 40, 2, 50}));
    expectcurve(r, {0.25, 15, 1.25, 35, 2, 50});
}

TEST(Binxy, EmptyBinsGiveNoRowAndOneBinGivesTheMean) {
    expectcurve(kx::binxy({10, 0, 10}, curve({0.1, 1, 0.2, 3, 9.5, 7})), {0.15, 2, 9.5, 7});
    expectcurve(kx::binxy({300, 0, 1}, curve({1, 1, 1, 2, 1, 3, 1, 4})), {1, 2.5});
    expectcurve(kx::binxy({300, 0, 0}, curve({0, 4, 0, 6})), {0, 5});
    EXPECT_EQ(kx::binxy({300, 0, 1}, Num::matrix(0, 2, {})).size(), 0u);
}

TEST(Smooth, WeightsAndEnds) {
    expectcurve(kx::smooth(curve({1, 1, 2, 2, 3, 3, 4, 4, 5, 5})), {1.4, 1.4, 2.1, 2.1, 3, 3, 3.9, 3.9, 4.6, 4.6});
    expectcurve(kx::smooth(curve({7, 9})), {7, 9});
    expectcurve(kx::smooth(curve({1, 10, 3, 30})), {0.1 * (1 + 2 + 4 + 6 + 3), 0.1 * (10 + 20 + 40 + 60 + 30),
                                                     0.1 * (1 + 2 + 12 + 6 + 3), 0.1 * (10 + 20 + 120 + 60 + 30)});
}

// The curve of a map that can be averaged; radial says nothing about it.
Num averaged(int bins, std::array<double, 2> centre, const Num& map, const Num& mask) {
    kx::RadialAverage r = kx::radial(bins, centre, map, mask, 7.5);
    EXPECT_TRUE(r.Curve) << r.Notice;
    return r.Curve ? *r.Curve : Num::matrix(0, 2, {});
}

// The same rows as the independent ring average, each value to 1e-12 relative.
void expectring(const Num& got, const std::vector<ringref::Row>& ref, const std::string& what) {
    ASSERT_EQ(got.rows(), ref.size()) << what;
    for (std::size_t k = 0; k < ref.size(); ++k) {
        EXPECT_NEAR(got.at(k, 0), ref[k].r, 1e-12 * std::fabs(ref[k].r)) << what << " row " << k;
        EXPECT_NEAR(got.at(k, 1), ref[k].y, 1e-12 * std::fabs(ref[k].y)) << what << " row " << k;
    }
}

TEST(Radial, TwoByTwoAllAtTheUpperBound) {
    expectcurve(averaged(300, {0, 0}, intmap(2, 2, {1, 2, 3, 4}), Num::scalar(1)), {std::sqrt(0.5), 2.5});
}

TEST(Radial, CornersShareTheLastRowAndMaskLeavesTheBound) {
    // 10 x 10 centred on the middle: the four corners are the farthest pixels.
    std::vector<double> v(100);
    for (int k = 0; k < 100; ++k) v[k] = k;
    Num map = intmap(10, 10, v);
    Num r = averaged(300, {0, 0}, map, Num::scalar(1));
    EXPECT_LE(r.rows(), 301u);
    const double far = std::hypot(4.5, 4.5);
    // Before smoothing the last row is (far, mean of corners); smoothing keeps
    // the last row's weight 4+2+1 on itself, so check against the reference.
    expectring(r, ringref::average(v, 10, 10, 0, 0, 7.5, 300), "whole map");
    // Masking the corners: no row at the upper bound, but the bins stay the same.
    std::vector<double> mk(100, 1);
    mk[0] = mk[9] = mk[90] = mk[99] = 0;
    Num rm = averaged(300, {0, 0}, map, Num::matrix(10, 10, mk, Elt::Bool));
    EXPECT_EQ(rm.rows(), r.rows() - 1);
    EXPECT_LT(rm.at(rm.rows() - 1, 0), far);
    expectring(rm, ringref::average(v, 10, 10, 0, 0, 7.5, 300, {mk.begin(), mk.end()}), "corners masked");
}

// Every pixel must land in the bin the formula gives it (the same rows as the
// reference, which bins each pixel on its own); only the order in which a
// bin's pixels are summed may differ, which moves the means by rounding alone.
TEST(Radial, AgreesWithIndependentRingAverage) {
    struct Case {
        std::size_t R, C;
        double cx, cy;  // mm
        int mask;       // 0 none, 1 random mask map, 2 mask map of ones but one ring cut out
        bool real;      // real values (negative and fractional ones among them) instead of counts
    } cases[] = {
        {64, 64, 0, 0, 0, false},       {48, 80, 37.5, -12.0, 1, false}, {128, 128, -5, 0, 0, true},
        {33, 17, 200, 90, 1, false},    {1, 2, 0, 0, 0, false},          {1, 2, 3.75, 0, 0, true},
        {2, 1, 0, -20, 0, false},       {1, 1, -5, 0, 0, false},         {17, 17, 0, 0, 0, false},
        {16, 16, 3.75, 3.75, 0, false}, {20, 30, 7.5, -15, 2, true},     {40, 40, 600, -600, 0, false},
        {9, 200, -900, 0, 1, true},     {200, 9, 0, 2000, 0, false},     {31, 64, 1.234567, -0.5, 1, false},
        {256, 192, 11.25, 0, 1, true},  {3, 3, 0, 0, 2, false},
    };
    std::mt19937 rng(7);
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.R) + "x" + std::to_string(c.C) + " about (" + std::to_string(c.cx) +
                                 ", " + std::to_string(c.cy) + ")";
        std::vector<double> v(c.R * c.C);
        for (auto& x : v)
            x = c.real ? std::uniform_real_distribution<double>(-3, 1e4)(rng) : std::uniform_int_distribution<int>(0, 5000)(rng);
        std::vector<int> mk;
        Num mask = Num::scalar(1);
        if (c.mask) {
            mk.assign(v.size(), 1);
            std::vector<double> md(v.size(), 1);
            for (std::size_t k = 0; k < v.size(); ++k) {
                if (c.mask == 1) md[k] = mk[k] = (rng() % 5) != 0;
            }
            if (c.mask == 2) md[c.C + 1] = mk[c.C + 1] = 0;  // one pixel near the middle
            mask = Num::matrix(c.R, c.C, md, Elt::Bool);
        }
        kx::RadialAverage r = kx::radial(300, {c.cx, c.cy}, c.real ? Num::matrix(c.R, c.C, v) : intmap(c.R, c.C, v), mask, 7.5);
        ASSERT_TRUE(r.Curve) << what << ": " << r.Notice;
        const auto ref = ringref::average(v, (int)c.R, (int)c.C, c.cx, c.cy, 7.5, 300, mk);
        expectring(*r.Curve, ref, what);
        EXPECT_LE(r.Curve->rows(), 301u);
        for (std::size_t k = 1; k < r.Curve->rows(); ++k) EXPECT_GT(r.Curve->at(k, 0), r.Curve->at(k - 1, 0)) << what;
    }
}

TEST(Radial, MapsThatCannotBeAveragedGiveANoticeAndNoCurve) {
    struct Case {
        const char* what;
        Num map;
        Num mask;
        std::array<double, 2> centre;
        const char* says;
    } cases[] = {
        {"one pixel at the centre", intmap(1, 1, {5}), Num::scalar(1), {0, 0}, "beam centre"},
        {"every pixel masked by a single 0", intmap(3, 3, std::vector<double>(9, 1)), Num::scalar(0), {0, 0}, "masked"},
        {"every pixel masked by a map", intmap(2, 3, std::vector<double>(6, 1)), Num::matrix(2, 3, {}, Elt::Bool),
         {0, 0}, "masked"},
        {"mask of the wrong shape", intmap(4, 4, std::vector<double>(16, 1)), Num::matrix(3, 3, std::vector<double>(9, 1)),
         {0, 0}, "does not fit"},
        {"centre not a number", intmap(4, 4, std::vector<double>(16, 1)), Num::scalar(1), {NAN, 0}, "no position"},
        {"empty map", Num::emptyvec(), Num::scalar(1), {0, 0}, "no pixel"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        kx::RadialAverage r = kx::radial(300, c.centre, c.map, c.mask, 7.5);
        EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_FALSE(r.Curve) << c.what;
        EXPECT_EQ(r.Notice.rfind(" ... radial: ", 0), 0u) << c.what;
        EXPECT_NE(r.Notice.find(c.says), std::string::npos) << c.what << ": " << r.Notice;
        EXPECT_EQ(r.Notice.back(), '\n') << c.what;
    }
}

TEST(Radial, OnePixelOffCentreAndCentreOffTheDetector) {
    kx::RadialAverage one = kx::radial(300, {-5, 0}, intmap(1, 1, {42}), Num::scalar(1), 7.5);
    ASSERT_TRUE(one.Curve);
    expectcurve(*one.Curve, {5 / 7.5, 42});
    EXPECT_NE(one.Notice.find("off the detector"), std::string::npos);  // 2/3 pixel off a 1-pixel detector
    EXPECT_EQ(kx::radial(300, {-3.75, 0}, intmap(1, 1, {42}), Num::scalar(1), 7.5).Notice, "");  // on its edge
    // Far off the detector: partial rings, still an average, and a notice for
    // the caller; radial itself prints nothing.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    kx::RadialAverage off = kx::radial(300, {300, 0}, intmap(8, 8, std::vector<double>(64, 3)), Num::scalar(1), 7.5);
    EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(off.Curve);
    EXPECT_EQ(off.Notice, " ... radial: the beam centre (300, 0) mm lies off the detector; the rings are partial\n");
    for (std::size_t k = 0; k < off.Curve->rows(); ++k) EXPECT_DOUBLE_EQ(off.Curve->at(k, 1), 3);
    EXPECT_GT(off.Curve->at(0, 0), 40 - 4);
}

TEST(Qscale, ValuesAndZeroDivisors) {
    auto q = kx::qscale({6, 10}, curve({0, 5, 100, 7}), 7.5);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->at(0, 0), 0);
    EXPECT_NEAR(q->at(1, 0), 0.0783747, 5e-8);
    EXPECT_NEAR(q->at(1, 0), ringref::q(100, 6, 10, 7.5), 1e-15);
    EXPECT_EQ(q->at(0, 1), 5);
    EXPECT_EQ(q->at(1, 1), 7);
    for (std::array<double, 2> ld : {std::array<double, 2>{0, 10}, {6, 0}, {NAN, 10}}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(kx::qscale(ld, curve({1, 1}), 7.5));
        EXPECT_NE(testing::internal::GetCapturedStderr().find(" ... qscale: "), std::string::npos);
    }
}
