// Axes and tick marks: both axes through the crossing point, with three levels
// of ticks, as one point list in data units.
#include <algorithm>
#include <cmath>

#include "pages/graph.h"
#include "pages/graphguard.h"
#include "util/arrays.h"

namespace kx {

namespace {

using guard::cyc;

using Pts = std::vector<double>;  // x y x y ... of a point list under construction

// The range as 2x2: maxima x y, minima x y.
std::array<double, 4> range22(const Num& Range) {
    return {cyc(Range, 0), cyc(Range, 1), cyc(Range, 2), cyc(Range, 3)};
}

Num pointlist(Pts p) {
    const std::size_t n = p.size() / 2;
    return Num::matrix(n, 2, std::move(p));
}

void append(Pts& to, const Num& list) { to.insert(to.end(), list.v.begin(), list.v.end()); }

// The mark values step * k for k from floor(hi / step) down to floor(lo / step).
std::vector<double> marks(double step, double hi, double lo) {
    const Num k = kx::to(Num::scalar(std::floor(hi / step), Elt::Int), Num::scalar(std::floor(lo / step), Elt::Int));
    std::vector<double> m;
    for (double i : k.v) m.push_back(step * i);
    return m;
}

// Rows (x, y), (x + ox, y + oy), (x, y) for every point of Axisposns.
Num strokes(double ox, double oy, const Num& Axisposns) {
    Pts p;
    for (std::size_t i = 0; i < Axisposns.rows(); ++i) {
        const double x = Axisposns.at(i, 0), y = Axisposns.at(i, 1);
        p.insert(p.end(), {x, y, x + ox, y + oy, x, y});
    }
    return pointlist(std::move(p));
}

}  // namespace

Num xticks(double Delta, const Num& Axisposns) { return strokes(0, -Delta, Axisposns); }

Num yticks(double Delta, const Num& Axisposns) { return strokes(-Delta, 0, Axisposns); }

Num ticks(const Num& SpacingOriginD, const Num& Range) {
    const auto [maxx, maxy, minx, miny] = range22(Range);
    const double step[2] = {cyc(SpacingOriginD, 0), cyc(SpacingOriginD, 1)};
    const double Xax = cyc(SpacingOriginD, 2), Yax = cyc(SpacingOriginD, 3);
    const bool six = SpacingOriginD.size() >= 6;
    const double D[2] = {six ? SpacingOriginD.v[4] : 1.0, six ? SpacingOriginD.v[5] : 1.0};
    const double mag[2] = {std::max(std::fabs(maxx), std::fabs(minx)), std::max(std::fabs(maxy), std::fabs(miny))};
    double Number[2], Fract[2] = {0.05, 0.1};
    for (int k = 0; k < 2; ++k) {
        const double q = std::floor(1.2 * mag[k] / step[k]);
        // A step of 0, or one far too fine for the range, or a range that is
        // not finite gives that axis no marks.
        Number[k] = std::isfinite(q) && q <= 1e6 ? std::max(0.0, q) : 0.0;
        Fract[k] /= std::max(1.0, std::pow(Number[k] + 2, 0.6));
    }
    Pts p{Xax, Yax};
    if (Number[0] != 0 && D[0] != 0) {
        Pts xs;
        for (double x : marks(step[0], maxx, minx)) xs.insert(xs.end(), {x, Yax});
        xs.insert(xs.end(), {Xax, Yax});
        append(p, xticks(Fract[1] * (maxy - miny), pointlist(std::move(xs))));
    }
    if (Number[1] != 0 && D[1] != 0) {
        Pts ys;
        for (double y : marks(step[1], maxy, miny)) ys.insert(ys.end(), {Xax, y});
        append(p, yticks(Fract[0] * (maxx - minx), pointlist(std::move(ys))));
        p.insert(p.end(), {Xax, Yax});
    }
    return pointlist(std::move(p));
}

Num axes(const Num& OriginDraw, const Num& Range) {
    const double Origin[2] = {cyc(OriginDraw, 0), cyc(OriginDraw, 1)};
    double Draw[2] = {1, 1};
    if (OriginDraw.size() >= 4) Draw[0] = OriginDraw.v[2], Draw[1] = OriginDraw.v[3];
    auto [maxx, maxy, minx, miny] = range22(Range);
    const double Mx = std::max(std::fabs(maxx), std::fabs(minx));
    const double My = std::max(std::fabs(maxy), std::fabs(miny));
    maxx += 0.1 * Mx, maxy += 0.1 * My, minx -= 0.1 * Mx, miny -= 0.2 * My;
    const double Tmp[2] = {std::max(std::fabs(maxx), std::fabs(minx)), std::max(std::fabs(maxy), std::fabs(miny))};
    static const double S[4] = {5, 1, 0.5, 0.1};
    double N[3][2];  // steps: level 1 coarse, 2 middle, 3 fine; x, y
    for (int k = 0; k < 2; ++k) {
        if (!(Tmp[k] > 0) || !std::isfinite(Tmp[k])) {
            // An axis that is all zero has no decade: it gets no marks.
            Draw[k] = 0;
            N[0][k] = N[1][k] = N[2][k] = 1;
            continue;
        }
        const double Dec = std::pow(10.0, std::floor(std::log(Tmp[k]) / std::log(10.0)));
        const double r = Tmp[k] / Dec;
        int c = 0;
        for (double s : S) c += std::floor(r / s) == 0;
        for (int l = 0; l < 3; ++l) N[l][k] = S[(l + c) % 4] * Dec;
    }
    const Num widened = Num::matrix(2, 2, {maxx, maxy, minx, miny});
    Pts p;
    for (int l = 0; l < 3; ++l)
        append(p, ticks(Num::vector({N[l][0], N[l][1], Origin[0], Origin[1], Draw[0], Draw[1]}), widened));
    return pointlist(std::move(p));
}

}  // namespace kx
