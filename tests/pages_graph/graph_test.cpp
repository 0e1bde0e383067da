// The text that each function of the graph layer writes, from small cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "pages/colours.h"
#include "pages/graph.h"
#include "pages_graph/graphdata.h"

using kx::Num;
using kx::Text;
using kxtest::pts;

namespace {

// A position list (2 x N) from x y pairs.
Num positions(const std::vector<double>& xy) {
    const std::size_t n = xy.size() / 2;
    Num r = Num::matrix(2, n, {});
    for (std::size_t j = 0; j < n; ++j) r.at(0, j) = xy[2 * j], r.at(1, j) = xy[2 * j + 1];
    return r;
}

// Integers in 7-character fields.
Text f7(std::vector<long> xs) {
    Text out;
    for (long x : xs) {
        Text s = std::to_string(x);
        out += Text(s.size() < 7 ? 7 - s.size() : 0, ' ') + s;
    }
    return out;
}

std::vector<Text> lines(const Text& t) {
    std::vector<Text> out;
    std::istringstream in(t);
    for (Text l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The integers of the M and PP lines of a path text, in order, as written.
std::vector<std::vector<long>> pathlines(const Text& t) {
    std::vector<std::vector<long>> out;
    for (const Text& l : lines(t)) {
        if (l.size() < 3 || (l.substr(l.size() - 3) != " M " && l.substr(l.size() - 4) != " PP ")) continue;
        std::istringstream in(l);
        std::vector<long> v;
        for (long x; in >> x;) v.push_back(x);
        out.push_back(v);
    }
    return out;
}

// The graph frame of the example range x 0 to 1, y 0 to 100.
kx::PsGrState framed() {
    kx::PsGrState gr;
    kx::frame(gr, Num::matrix(2, 2, {1, 100, 0, 0}), pts({0, 0}));
    return gr;
}

}  // namespace

TEST(Pspath, MovesInChunksOfTenFromLastToFirst) {
    struct Case {
        const char* what;
        std::vector<double> xy;
        Text want;
    };
    // n moves along x, each of length k + 1 for move k (so order is visible).
    auto stair = [](int n) {
        std::vector<double> xy{100, 200};
        double x = 100;
        for (int k = 0; k < n; ++k) xy.push_back(x += k + 1), xy.push_back(200);
        return xy;
    };
    auto chunk = [](int first, int last) {  // moves first..last (1-based), last first
        std::vector<long> f;
        for (int k = last; k >= first; --k) f.push_back(k), f.push_back(0);
        f.push_back(last - first + 1);
        return f7(f) + " PP \n";
    };
    const Text m = f7({100, 200}) + " M \n";
    const Case cases[] = {
        {"one point: a PP line with the count 0", {2.5, -2.5}, f7({3, -2}) + " M \n" + f7({0}) + " PP \n"},
        {"rounding half up, moves between rounded points", {0.5, 1.49, 1.5, -0.5},
         f7({1, 1}) + " M \n" + f7({1, -1, 1}) + " PP \n"},
        {"two moves, the first next to the count", {0, 0, 10, 20, 15, 5},
         f7({0, 0}) + " M \n" + f7({5, -15, 10, 20, 2}) + " PP \n"},
        {"10 moves: one line", stair(10), m + chunk(1, 10)},
        {"11 moves: 10 and 1", stair(11), m + chunk(1, 10) + chunk(11, 11)},
        {"20 moves: two lines of 10", stair(20), m + chunk(1, 10) + chunk(11, 20)},
    };
    for (const Case& c : cases) EXPECT_EQ(kx::pspath(positions(c.xy)), c.want) << c.what;
}

TEST(Frame, ScaleOfTheExampleAndItsCurve) {
    kx::PsGrState gr = framed();
    EXPECT_NEAR(gr.Scale[0], 1988 / 1.2, 1e-9);
    EXPECT_NEAR(gr.Scale[1], -1588 / 120.0, 1e-12);
    EXPECT_NEAR(gr.ZeroPos[0], 171.6666667, 1e-6);
    EXPECT_NEAR(gr.ZeroPos[1], 1461.6666667, 1e-6);
    EXPECT_EQ(gr.WindowPos, (std::array<long, 4>{550, 500, 2150, 2500}));
    EXPECT_EQ(gr.PsGrClipRect, (std::array<long, 4>{2000, 1600, 500, 550}));
    EXPECT_EQ(kx::curve(gr, pts({0, 0, 0.5, 50, 1, 100})),
              "gs " + f7({2000, 1600, 500, 550}) + " CB\n" + f7({672, 2012}) + " M \n" +
                  f7({828, -662, 828, -662, 2}) + " PP \n" + "S n gr\n");
    // The widened range lands on the data box: x 506 to 2494, y 2144 to 556.
    EXPECT_EQ(pathlines(kx::curve(gr, pts({-0.1, -10, 1.1, 110}))),
              (std::vector<std::vector<long>>{{506, 2144}, {1988, -1588, 1}}));
}

TEST(Frame, DrawsThePointsBlackAndClippedToTheWindow) {
    kx::PsGrState gr;
    const Text t = kx::frame(gr, Num::matrix(2, 2, {1, 100, 0, 0}), pts({0, 0, 1, 100}));
    EXPECT_EQ(t, "0 0 0 pC\ngs " + f7({2000, 1600, 500, 550}) + " CB\n" + f7({672, 2012}) + " M \n" +
                     f7({1656, -1324, 1}) + " PP \nS n gr\n");
}

TEST(Curve, BeforeAnyGraphIsReportedAndWritesNothing) {
    kx::PsGrState gr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(kx::curve(gr, pts({0, 0, 1, 1})), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "undefined value (ZeroPos) used\n");
}

TEST(Curve, BadPointsAreDroppedAndSplitThePath) {
    const kx::PsGrState gr = framed();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::vector<double> xy;
        std::vector<std::vector<long>> want;  // the M and PP lines
    };
    const Case cases[] = {
        {"NaN in the middle: two paths", {0, 0, 0.5, nan, 0.5, 50, 1, 100},
         {{672, 2012}, {0}, {1500, 1350}, {828, -662, 1}}},
        {"infinity at the start is dropped", {inf, 0, 0, 0, 0.5, 50}, {{672, 2012}, {828, -662, 1}}},
        {"minus infinity (log of 0) at the end", {0, 0, 0.5, 50, 1, -inf}, {{672, 2012}, {828, -662, 1}}},
        {"nothing finite: no path", {nan, nan, inf, 1}, {}},
        // A point 1e9 data units away: the stroke toward it is cut at the guard box
        // (page x 30000), so every field keeps its blank; the path goes on after it.
        {"far point cut at the guard box", {0, 0, 1e9, 0, 1, 100},
         {{672, 2012}, {29328, 0, 1}, {30000, 688}, {-27672, 0, 1}}},
    };
    for (const Case& c : cases) {
        const Text t = kx::curve(gr, pts(c.xy));
        EXPECT_EQ(pathlines(t), c.want) << c.what;
        EXPECT_EQ(t.substr(0, 3), "gs ") << c.what;
        EXPECT_EQ(t.substr(t.size() - 7), "S n gr\n") << c.what;
    }
}

TEST(Maxmin, ColumnsMaximaAndMinimaInTheTablesType) {
    const Num r = kx::maxmin(Num::matrix(3, 2, {1, -5, 7, 2, -3, 9}, kx::Elt::Int));
    EXPECT_EQ(r.type, kx::Elt::Int);
    EXPECT_EQ(r.shape, (std::vector<std::size_t>{2, 2}));
    EXPECT_EQ(r.v, (std::vector<double>{7, 9, -3, -5}));
    // No rows: the identities of maximum and minimum.
    const Num e = kx::maxmin(Num::matrix(0, 2, {}));
    const double big = std::numeric_limits<double>::max();
    EXPECT_EQ(e.v, (std::vector<double>{-big, -big, big, big}));
    const Num ei = kx::maxmin(Num::matrix(0, 2, {}, kx::Elt::Int));
    EXPECT_EQ(ei.v[0], std::numeric_limits<int>::min());
    EXPECT_EQ(ei.v[2], std::numeric_limits<int>::max());
}

TEST(Ticks, StrokesOfXAndYAxis) {
    EXPECT_EQ(kx::xticks(2, pts({1, 5, 3, 5})).v, (std::vector<double>{1, 5, 1, 3, 1, 5, 3, 5, 3, 3, 3, 5}));
    EXPECT_EQ(kx::yticks(0.5, pts({0, 7})).v, (std::vector<double>{0, 7, -0.5, 7, 0, 7}));
    EXPECT_EQ(kx::xticks(1, Num::matrix(0, 2, {})).rows(), 0u);
}

TEST(Axes, TheExampleRange) {
    // Maxima (0.3, 1000), minima (0, 0), crossing (0, 0).
    const Num a = kx::axes(Num::vector({0, 0}), Num::matrix(2, 2, {0.3, 1000, 0, 0}));
    ASSERT_EQ(a.cols(), 2u);
    // Level 1 has 29 rows; its x marks are 0.3 0.2 0.1 0 -0.1, its y marks 1000 0 -1000.
    const double dx = 0.1 / std::pow(3, 0.6) * 1300, dy = 0.05 / std::pow(5, 0.6) * 0.36;
    const std::vector<std::array<double, 2>> begin = {{0, 0}, {0.3, 0}, {0.3, -dx}, {0.3, 0}, {0.2, 0}};
    const std::vector<std::array<double, 2>> end = {{0, -1000}, {-dy, -1000}, {0, -1000}, {0, 0}};
    for (std::size_t i = 0; i < begin.size(); ++i) {
        EXPECT_NEAR(a.at(i, 0), begin[i][0], 1e-12) << "row " << i;
        EXPECT_NEAR(a.at(i, 1), begin[i][1], 1e-9) << "row " << i;
    }
    for (std::size_t i = 0; i < end.size(); ++i) {
        EXPECT_NEAR(a.at(25 + i, 0), end[i][0], 1e-12) << "row " << 25 + i;
        EXPECT_NEAR(a.at(25 + i, 1), end[i][1], 1e-9) << "row " << 25 + i;
    }
    EXPECT_NEAR(dx, 67.25, 0.01);
    // The second level starts again at the crossing point.
    EXPECT_EQ(a.at(29, 0), 0);
    EXPECT_EQ(a.at(29, 1), 0);
    // Levels 2 (x step 0.05, y step 500) and 3 (0.01, 100): 1 + 3(nx + 1) + 3ny + 1 rows each.
    // x marks: floor(max / s) down to floor(min / s) of the widened range, in the same
    // double arithmetic (0.3 + 0.03 is just below 0.33).
    const double xhi = 0.3 + 0.1 * 0.3, xlo = 0 - 0.1 * 0.3, yhi = 1000 + 0.1 * 1000, ylo = 0 - 0.2 * 1000;
    auto count = [](double s, double hi, double lo) { return std::floor(hi / s) - std::floor(lo / s) + 1; };
    const double rows2 = 2 + 3 * (count(0.05, xhi, xlo) + 1) + 3 * count(500, yhi, ylo);
    const double rows3 = 2 + 3 * (count(0.01, xhi, xlo) + 1) + 3 * count(100, yhi, ylo);
    EXPECT_EQ(static_cast<double>(a.rows()), 29 + rows2 + rows3);
}

TEST(Axes, StepChoiceAtTheFiveBoundary) {
    // x maxima 4.6 and 4.5 widen to 5.06 and 4.95 (minima to -0.46 and -0.45): coarse steps
    // 5 and 1. The level-1 x marks come right after the crossing point, each as mark, tick
    // end, mark, from floor(max / step) down to floor(min / step).
    struct Case {
        double xmax;
        std::vector<double> marks;
    };
    // A maximum that widens to exactly 1000: ln 1000 / ln 10 lies just below 3, so the
    // decade is 100, r is 10 and the coarse step 500 (log10 would give 1000 and step 100).
    const double to1000 = std::nextafter(1000 / 1.1, 2000.0);
    ASSERT_EQ(to1000 + 0.1 * to1000, 1000.0);
    const Case cases[] = {{4.6, {5, 0, -5}}, {4.5, {4, 3, 2, 1, 0, -1}}, {to1000, {1000, 500, 0, -500}}};
    for (const Case& c : cases) {
        const Num a = kx::axes(Num::vector({0, 0, 1, 0}), Num::matrix(2, 2, {c.xmax, 1, 0, 0}));
        for (std::size_t k = 0; k < c.marks.size(); ++k)
            EXPECT_NEAR(a.at(1 + 3 * k, 0), c.marks[k], 1e-12) << c.xmax << " mark " << k;
        // After the marks: the crossing with its tick, then the next level at the crossing.
        const std::size_t after = 1 + 3 * c.marks.size();
        EXPECT_EQ(a.at(after, 0), 0) << c.xmax;
        EXPECT_EQ(a.at(after + 3, 0), 0) << c.xmax;
    }
}

TEST(Ticks, MarksAndDrawSwitches) {
    // x range -3.3 to -0.33 at step 1: marks -1 -2 -3 -4; y range 0 to 2 at step 1: marks 2 1 0.
    const Num range = Num::matrix(2, 2, {-0.33, 2, -3.3, 0});
    auto xmarks = [](const Num& t) {
        std::vector<double> m;
        for (std::size_t i = 1; i + 3 < t.rows() && t.at(i, 1) == 0.5; i += 3) m.push_back(t.at(i, 0));
        return m;
    };
    // Crossing (-2.5, 0.5): not a mark value; the x pass still ticks it, the y pass does not.
    const Num both = kx::ticks(Num::vector({1, 1, -2.5, 0.5}), range);
    EXPECT_EQ(xmarks(both), (std::vector<double>{-1, -2, -3, -4, -2.5}));
    struct Case {
        double dx, dy;
        std::size_t rows;
    };
    // nx = 4, ny = 3: 1 + 3 (nx + 1) + 3 ny + 1 = 26 with both passes.
    const Case cases[] = {{1, 1, 26}, {0, 1, 11}, {1, 0, 16}, {0, 0, 1}};
    for (const Case& c : cases) {
        const Num t = kx::ticks(Num::vector({1, 1, -2.5, 0.5, c.dx, c.dy}), range);
        EXPECT_EQ(t.rows(), c.rows) << c.dx << " " << c.dy;
        EXPECT_EQ(t.at(0, 0), -2.5);
        EXPECT_EQ(t.at(t.rows() - 1, 0), -2.5) << "ends at the crossing";
        EXPECT_EQ(t.at(t.rows() - 1, 1), 0.5);
    }
    // A single OriginDraw value v crosses at (v, v).
    const Num one = kx::axes(Num::scalar(0.5), Num::matrix(2, 2, {1, 1, 0, 0}));
    EXPECT_EQ(one.at(0, 0), 0.5);
    EXPECT_EQ(one.at(0, 1), 0.5);
}

TEST(Axes, AnAllZeroAxisGetsNoMarks) {
    const Num a = kx::axes(Num::vector({0, 0}), Num::matrix(2, 2, {1, 0, 0, 0}));
    ASSERT_GE(a.rows(), 1u);
    for (double v : a.v) EXPECT_TRUE(std::isfinite(v));
    // No y marks: every point lies on the x axis (its ticks have the length 0 of the y span).
    for (std::size_t i = 0; i < a.rows(); ++i) EXPECT_EQ(a.at(i, 1), 0) << i;
}

namespace {
kx::PsGrState labelstate(double scaley) {
    kx::PsGrState gr;
    gr.framed = gr.chsized = true;
    gr.Scale = {1000, scaley};
    gr.ChSize = {18.9, 40};
    return gr;
}
}  // namespace

TEST(Labels, TheExampleList) {
    const Num l = kx::labels(labelstate(-1.2), Num::vector({0, 0}), Num::matrix(2, 2, {0.33, 1100, -0.03, -100}));
    const std::vector<double> want = {0.3,    -100,   0.3,  0.2,    -100,   0.2,  0.1, -100,
                                      0.1,    -0.018, 1000 - 40 / 2.4, 1000, -0.018, 500 - 40 / 2.4, 500};
    ASSERT_EQ(l.rows(), 5u);
    ASSERT_EQ(l.cols(), 3u);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(l.v[i], want[i], 1e-9) << i;
}

TEST(Labels, SpacingFromTheDecadeOfTheLargestMagnitude) {
    struct Case {
        const char* what;
        double xmax, xmin, crossx;
        std::vector<double> values;  // x label values
    };
    const Case cases[] = {
        {"1.5: labels 0.5 apart", 1.5, 0, 0, {1.5, 1, 0.5}},
        {"X/R exactly 2: spacing R", 2, 0, 0, {2, 1}},
        {"9.9: labels 1 apart", 9.9, 0, 0, {9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"0.5 to 3.7, crossing elsewhere: 0 kept", 3.7, 0.5, 5, {3, 2, 1, 0}},
        {"0.5 to 3.7, crossing at 0: 0 removed", 3.7, 0.5, 0, {3, 2, 1}},
        {"-3.7 to -0.4: truncated toward zero", -0.4, -3.7, 5, {0, -1, -2, -3}},
        // ln 1000 / ln 10 is just below 3: the decade is 100, not 1000.
        {"1000 by ln/ln10: 100 apart", 1000, 700, 0, {1000, 900, 800, 700}},
    };
    for (const Case& c : cases) {
        const Num l = kx::labels(labelstate(-1), Num::vector({c.crossx, 0}), Num::matrix(2, 2, {c.xmax, 1, c.xmin, 0}));
        std::vector<double> got;
        for (std::size_t i = 0; i < l.rows() && l.at(i, 2) == l.at(i, 0); ++i) got.push_back(l.at(i, 2));
        ASSERT_EQ(got.size(), c.values.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.values[i], 1e-12) << c.what;
    }
}

TEST(Labels, NoLabelsForAnAxisWithoutSpacing) {
    const kx::PsGrState gr = labelstate(-1);
    // A spacing above 1.2 times the largest magnitude: no x labels; y labels remain.
    const Num l = kx::labelpos(gr, Num::vector({10, 1, 0, 0}), Num::matrix(2, 2, {3, 2, 0, 0}));
    ASSERT_EQ(l.rows(), 2u);
    EXPECT_EQ(l.at(0, 2), 2);
    EXPECT_EQ(l.at(1, 2), 1);
    // An all-zero axis has no labels at all, and the list keeps its 3 columns.
    const Num z = kx::labels(gr, Num::vector({0, 0}), Num::matrix(2, 2, {0, 0, 0, 0}));
    EXPECT_EQ(z.rows(), 0u);
    EXPECT_EQ(z.cols(), 3u);
}

TEST(Graph, TheExampleFrameAndTextShape) {
    kx::PsGrState gr;
    const Num iq = pts({0.01, 5, 0.1, 200, 0.3, 1000});
    const Text t = kx::graph(gr, Num::scalar(0), kx::maxmin(iq));
    EXPECT_NEAR(gr.Scale[0], 5309.829, 1e-3);
    EXPECT_NEAR(gr.Scale[1], -1.272436, 1e-6);
    EXPECT_NEAR(500 + gr.ZeroPos[0], 703.5, 0.05);
    EXPECT_NEAR(550 + gr.ZeroPos[1], 1986.2, 0.05);
    EXPECT_EQ(gr.ChSize, (std::array<double, 2>{18.9, 40}));
    const std::vector<Text> l = lines(t);
    ASSERT_GT(l.size(), 9u);
    EXPECT_EQ(l[0], "0 0 0 pC");
    EXPECT_EQ(l[1], "gs " + f7({2000, 1600, 500, 550}) + " CB");
    EXPECT_EQ(l[2].substr(14), " M ");
    EXPECT_EQ(l[2], f7({704, 1986}) + " M ") << "the axes path starts at the crossing point";
    std::size_t i = 3;
    while (i < l.size() && l[i].size() > 4 && l[i].substr(l[i].size() - 4) == " PP ") ++i;
    ASSERT_LT(i + 4, l.size());
    EXPECT_EQ(l[i], "S n gr");
    EXPECT_EQ(l[i + 1], kx::FontLine);
    EXPECT_EQ(l[i + 2], "0 0 0 fC");
    EXPECT_EQ(l[i + 3], "gs " + f7({2300, 1750, 300, 500}) + " CB");
    EXPECT_EQ(l.back(), "gr");
    // Every label: two fields, " moveto (", a 15-character real field, ") Cshow", placed
    // 168 page units left of and 24 above its anchor.
    const Num list = kx::labels(gr, Num::vector({0, 0}), Num::matrix(2, 2, {0.3366, 1122, -0.0366, -122}));
    ASSERT_EQ(l.size() - i - 5, list.rows());
    for (std::size_t k = 0; k < list.rows(); ++k) {
        const Text& line = l[i + 4 + k];
        const double px = 500 + gr.ZeroPos[0] + gr.Scale[0] * list.at(k, 0) - 168;
        const double py = 550 + gr.ZeroPos[1] + gr.Scale[1] * list.at(k, 1) - 24;
        char val[32];
        std::snprintf(val, sizeof val, "%15.7g", list.at(k, 2));
        EXPECT_EQ(line, f7({kx::roundpos(px), kx::roundpos(py)}) + " moveto (" + val + ") Cshow");
    }
    EXPECT_NE(t.find(" moveto (            0.1) Cshow\n"), Text::npos);
    EXPECT_NE(t.find(" moveto (           1000) Cshow\n"), Text::npos);
    EXPECT_EQ(t.back(), '\n');
}

TEST(Graph, OriginChoosesCrossingAndExtension) {
    // Data x 0.1 to 0.4, y 1 to 3. DRange = widened by 2 % of the largest magnitude;
    // frame widens by another tenth of the span: Scale x = 1988 / (1.2 * span).
    const Num data = pts({0.1, 1, 0.4, 3});
    struct Case {
        const char* what;
        Num origin;
        double xlo, xhi, ylo, yhi;  // the range before the 2 % widening
    };
    const Case cases[] = {
        {"single value: both to 0", Num::scalar(7), 0, 0.4, 0, 3},
        {"crossing only", Num::vector({0.2, 0.5}), 0.1, 0.4, 1, 3},
        {"x extended only", Num::vector({0, 0, 1, 0}), 0, 0.4, 1, 3},
        {"three elements: both flags", Num::vector({0, 0, 1}), 0, 0.4, 0, 3},
        {"more than four: nothing extended", Num::vector({0, 0, 1, 1, 1}), 0.1, 0.4, 1, 3},
    };
    for (const Case& c : cases) {
        kx::PsGrState gr;
        kx::graph(gr, c.origin, data);
        const double Mx = std::max(std::fabs(c.xhi), std::fabs(c.xlo)), My = std::max(std::fabs(c.yhi), std::fabs(c.ylo));
        const double sx = (c.xhi + 0.02 * Mx) - (c.xlo - 0.02 * Mx), sy = (c.yhi + 0.02 * My) - (c.ylo - 0.02 * My);
        EXPECT_NEAR(gr.Scale[0], 1988 / (1.2 * sx), 1e-9 * gr.Scale[0]) << c.what;
        EXPECT_NEAR(gr.Scale[1], -1588 / (1.2 * sy), 1e-9 * -gr.Scale[1]) << c.what;
    }
    // A four-number AxRange is two corner points.
    kx::PsGrState a, b;
    kx::graph(a, Num::vector({0.2, 0.5}), Num::vector({0.4, 1, 0.1, 3}));
    kx::graph(b, Num::vector({0.2, 0.5}), data);
    EXPECT_EQ(a.Scale, b.Scale);
    EXPECT_EQ(a.ZeroPos, b.ZeroPos);
}

TEST(Graph, BadDataStillMakesAPage) {
    for (const auto& c : kxtest::baddata()) {
        const char* what = c.name.c_str();
        kx::PsGrState gr;
        const Text t = kx::graph(gr, Num::scalar(0), c.data);
        ASSERT_TRUE(gr.framed) << what;
        EXPECT_TRUE(std::isfinite(gr.Scale[0]) && std::isfinite(gr.Scale[1]) && gr.Scale[0] > 0 && gr.Scale[1] < 0)
            << what;
        const Text all = t + kx::curve(gr, c.data);
        EXPECT_EQ(all.find("nan"), Text::npos) << what;
        EXPECT_EQ(all.find("inf"), Text::npos) << what;
        // Every position field keeps a blank before it: no integer token of 7 or more characters.
        std::istringstream in(all);
        for (Text tok; in >> tok;) {
            if (tok.find_first_not_of("-0123456789") == Text::npos) {
                EXPECT_LT(tok.size(), 7u) << what << ": " << tok;
            }
        }
        EXPECT_EQ(lines(t).back(), "gr") << what;
    }
}

TEST(Colours, CommandsByName) {
    struct Case {
        Text name;
        Text added;
    };
    const Case cases[] = {
        {"red", "256 0 0 pC PC\n\n"},         {"red   ", "256 0 0 pC PC\n\n"},
        {"black", "0 0 0 pC PC\n\n"},         {"green", "0 256 0 pC PC\n\n"},
        {"blue", "0 0 256 pC PC\n\n"},        {"cyan", "0 256 256 pC PC\n\n"},
        {"magenta", "256 0 256 pC PC\n\n"},   {"magentas and more", "256 0 256 pC PC\n\n"},
        {"yellow", "256 256 0 pC PC\n\n"},    {"orange", "256 128 0 pC PC\n\n"},
        {"pblue", "250 250 256 pC PC\n\n"},   {"orange1", ""},
        {"Red", ""},                          {"", ""},
        {"purple", ""},
    };
    for (const Case& c : cases) {
        kx::PsPage pg;
        pg.PS = "before\n";
        kx::colour(pg, c.name);
        EXPECT_EQ(*pg.PS, "before\n" + c.added) << "'" << c.name << "'";
        EXPECT_EQ(pg.PSpblue, "250 250 256 pC PC\n") << "the nine texts exist after any call";
    }
}

TEST(Colours, PenSizeAndAppending) {
    kx::PsPage pg;
    pg.PS = "";
    kx::pensize(pg, Num::scalar(1, kx::Elt::Int));
    kx::pensize(pg, Num::scalar(0.5));
    kx::colour(pg, "blue");
    EXPECT_EQ(*pg.PS, " 0       1 SP \n 0             0.5 SP \n0 0 256 pC PC\n\n");
}

TEST(Colours, UnsetPageIsReported) {
    kx::PsPage pg;
    testing::internal::CaptureStderr();
    kx::colour(pg, "red");
    kx::colour(pg, "nosuch");
    kx::pensize(pg, Num::scalar(3, kx::Elt::Int));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "undefined value (PS) used\nundefined value (PS) used\n");
    EXPECT_FALSE(pg.PS.has_value());
}
