// Line and polynomial fits against known lines and polynomials, the grid and
// the x-range selection, and the refusal of fits that have no unique answer.
#include <gtest/gtest.h>

#include <cmath>

#include "reduce/fit.h"

using kx::Elt;
using kx::Num;

namespace {

// Builds an n-by-2 matrix with one row per point, x in column 0 and y in column 1, stored row by
// row; t sets the element type so that a test can give the fits integer data. For example,
// {{0,1},{1,3}} gives v = 0 1 1 3 with shape 2×2.
Num xy(std::vector<std::pair<double, double>> pts, Elt t = Elt::Real) {
    std::vector<double> v;
    for (auto [x, y] : pts) {
        v.push_back(x);
        v.push_back(y);
    }
    return Num::matrix(pts.size(), 2, v, t);
}

// Points of the polynomial c at the given abscissae.
Num onpoly(const std::vector<double>& c, const std::vector<double>& xs) {
    std::vector<std::pair<double, double>> pts;
    for (double x : xs) {
        // p holds x^k while ck is the coefficient of x^k, so c lists the lowest order first. For c
        // {3,-2} at x 4, y = 3 + (-2)(4) = -5.
        double y = 0, p = 1;
        for (double ck : c) {
            y += ck * p;
            p *= x;
        }
        pts.push_back({x, y});
    }
    return xy(pts);
}

// Each case fits at order coef.size()-1 to points lying exactly on the polynomial, so the fit must
// give back the coefficients themselves, lowest order first, to within 1e-9.
TEST(Fit, RecoversKnownPolynomials) {
    struct Case {
        const char* what;
        std::vector<double> coef;
        std::vector<double> xs;
    };
    const Case cases[] = {
        {"line through two points", {3, -2}, {1, 4}},
        {"line, unsorted x, a point at x = 0", {-1.5, 0.25}, {5, 0, -3, 2}},
        {"parabola", {1, -2, 0.5}, {-2, -1, 0, 1, 3}},
        {"quartic of the water fit kind", {2.5, -0.3, 0.02, -0.001, 4e-5}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"constant", {7}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Num data = onpoly(c.coef, c.xs);
        // Here the order is given as a plain int; the later tests also pass it as a Num.
        const auto got = kx::polyfit(static_cast<int>(c.coef.size()) - 1, data);
        ASSERT_TRUE(got.has_value());
        ASSERT_EQ(got->size(), c.coef.size());
        EXPECT_EQ(got->type, Elt::Real);
        for (std::size_t k = 0; k < c.coef.size(); ++k) EXPECT_NEAR(got->v[k], c.coef[k], 1e-9);
        // and the polynomial reproduces the data
        Num xs = Num::vector(c.xs);
        const Num ys = kx::polyval(*got, xs);
        for (std::size_t i = 0; i < c.xs.size(); ++i) EXPECT_NEAR(ys.v[i], data.at(i, 1), 1e-8);
        // Only the two-coefficient cases also check linefit on the same points, and to a tighter
        // 1e-12.
        if (c.coef.size() == 2) {
            const auto line = kx::linefit(data);
            ASSERT_TRUE(line.has_value());
            EXPECT_NEAR(line->v[0], c.coef[0], 1e-12);
            EXPECT_NEAR(line->v[1], c.coef[1], 1e-12);
        }
    }
}

TEST(Fit, LeastSquaresLineAndMeanOfOrderZero) {
    // x 0 1 2 3, y 1 3 2 5: slope 1.1, intercept 1.1 (by the normal equations).
    const Num data = xy({{0, 1}, {1, 3}, {2, 2}, {3, 5}}, Elt::Int);
    const auto line = kx::linefit(data);
    ASSERT_TRUE(line.has_value());
    EXPECT_NEAR(line->v[0], 1.1, 1e-12);
    EXPECT_NEAR(line->v[1], 1.1, 1e-12);
    // Order 0 is given as an integer vector {0}. A least-squares constant is the mean of y:
    // (1+3+2+5)/4 = 2.75.
    const auto mean = kx::polyfit(Num::vector({0}, Elt::Int), data);
    ASSERT_TRUE(mean.has_value());
    ASSERT_EQ(mean->size(), 1u);
    EXPECT_NEAR(mean->v[0], 2.75, 1e-12);
}

// In each case there are fewer points, or fewer distinct x, than coefficients. polyfit then gives
// no value and writes a report to stderr that names polyfit, and the test matches part of its
// reason.
TEST(Fit, NoUniqueFitIsRefusedWithAReport) {
    struct Case {
        const char* what;
        int order;
        Num data;
        const char* says;
    };
    const Case cases[] = {
        {"line on equal x", 1, xy({{2, 1}, {2, 5}, {2, 3}}), "rank 1 of 2"},
        {"line on one point", 1, xy({{2, 1}}), "1 points cannot fix 2"},
        {"parabola on two distinct x", 2, xy({{0, 1}, {1, 2}, {1, 3}, {0, 4}}), "rank 2 of 3"},
        {"no rows", 0, Num::matrix(0, 2, {}), "0 points cannot fix 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What the fit writes to stderr between CaptureStderr and GetCapturedStderr is collected
        // as a string, so its report can be searched.
        testing::internal::CaptureStderr();
        const auto got = kx::polyfit(c.order, c.data);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(got.has_value());
        EXPECT_NE(err.find("polyfit"), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    testing::internal::CaptureStderr();
    // Two points on x = 1 give a rank-1 system. The whole linefit message is matched here, solver
    // status included.
    EXPECT_FALSE(kx::linefit(xy({{1, 1}, {1, 2}})).has_value());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("linefit: no unique fit: solver status 0, rank 1 of 2"), std::string::npos) << err;
}

TEST(Fit, OrderAndNumberMustBeOneInteger) {
    const Num data = xy({{0, 1}, {1, 2}, {2, 3}});
    // Each bad order fails in a different way: 1.5 is not an integer, {1,2} is not a single value,
    // and -1 is negative. Each gives no fit and a "type failure" report.
    for (const Num& bad : {Num::scalar(1.5), Num::vector({1, 2}, Elt::Int), Num::scalar(-1, Elt::Int)}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(kx::polyfit(bad, data).has_value());
        EXPECT_NE(testing::internal::GetCapturedStderr().find("type failure"), std::string::npos);
    }
    testing::internal::CaptureStderr();
    EXPECT_TRUE(kx::linspace(Num::scalar(2.5), Num::vector({0, 1})).empty());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("type failure"), std::string::npos);
}

TEST(Fit, EvaluationKeepsTheShapeOfX) {
    const Num c = Num::vector({2, 3});
    const Num m = Num::matrix(2, 2, {0, 1, -1, 0.5}, Elt::Int);
    // lineval works out c0 + c1·x for each element: with c {2,3}, x = -1 gives -1 and x = 0.5
    // gives 3.5. The result is Real and keeps the 2×2 shape of x.
    const Num lv = kx::lineval(c, m);
    EXPECT_EQ(lv.shape, m.shape);
    EXPECT_EQ(lv.type, Elt::Real);
    EXPECT_EQ(lv.v, (std::vector<double>{2, 5, -1, 3.5}));
    EXPECT_EQ(kx::lineval(c, Num::scalar(0.5)).shape, std::vector<std::size_t>{});

    const Num one = kx::polyval(Num::vector({4}), Num::vector({-3, 0, 9}));
    EXPECT_EQ(one.v, (std::vector<double>{4, 4, 4}));
    // With coefficients {1,0,2} at x = 3: 1 + 0·3 + 2·9 = 19, and a scalar x gives an empty shape.
    const Num s = kx::polyval(Num::vector({1, 0, 2}), Num::scalar(3));
    EXPECT_TRUE(s.shape.empty());
    EXPECT_EQ(s.v, std::vector<double>{19});
    // x = 0: only the constant term counts
    EXPECT_EQ(kx::polyval(Num::vector({5, 7, 9}), Num::scalar(0)).v[0], 5);
}

TEST(Fit, Linspace) {
    // Fifty points from 0 to 1.2 include both ends, so the step is 1.2/49.
    const Num g = kx::linspace(Num::scalar(50, Elt::Int), Num::vector({0, 1.2}));
    ASSERT_EQ(g.size(), 50u);
    EXPECT_EQ(g.v.front(), 0);
    EXPECT_NEAR(g.v.back(), 1.2, 1e-15);
    EXPECT_NEAR(g.v[1] - g.v[0], 1.2 / 49, 1e-15);
    // A count of -3 still makes three points, here running down from 1 to 0. A count of 0 gives an
    // empty result, and a count of 1 gives only the start.
    const Num down = kx::linspace(Num::scalar(-3, Elt::Int), Num::vector({1, 0}));
    EXPECT_EQ(down.v, (std::vector<double>{1, 0.5, 0}));
    EXPECT_TRUE(kx::linspace(Num::scalar(0, Elt::Int), Num::vector({0, 1})).empty());
    EXPECT_EQ(kx::linspace(Num::scalar(1, Elt::Int), Num::vector({0.25, 1})).v, std::vector<double>{0.25});
}

TEST(Fit, SelectX) {
    const Num d = xy({{0.1, 1}, {0.5, 2}, {0.3, 3}, {0.9, 4}, {0.2, 5}});
    // Only rows whose x lies between the two bounds, bounds included, are kept, whichever order
    // the bounds come in. Here 0.1 and 0.9 fall outside, so three rows remain; when no row
    // qualifies the shape is 0×2.
    const Num a = kx::selectx(Num::vector({0.2, 0.5}), d);
    const Num b = kx::selectx(Num::vector({0.5, 0.2}), d);
    EXPECT_EQ(a.shape, (std::vector<std::size_t>{3, 2}));
    EXPECT_EQ(a.v, (std::vector<double>{0.5, 2, 0.3, 3, 0.2, 5}));  // bounds included, order kept
    EXPECT_EQ(a.v, b.v);
    const Num none = kx::selectx(Num::vector({2, 3}), d);
    EXPECT_EQ(none.shape, (std::vector<std::size_t>{0, 2}));
}

}  // namespace
