// Graph frame, paths and curves: the coordinate core of the graph layer.
#include "pages/graph.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "pages/graphguard.h"
#include "util/numtext.h"
#include "util/report.h"

namespace kx {

namespace guard {

// The bounds are inclusive: a point exactly on PageLo or PageHi counts as inside.
bool onpage(double x, double y) { return x >= PageLo && x <= PageHi && y >= PageLo && y <= PageHi; }

namespace {

bool finite(const Point& p) { return std::isfinite(p.first) && std::isfinite(p.second); }

// The part of the segment a-b inside the guard box (Liang-Barsky); false when none.
// An end inside the box is returned exactly as given.
bool clip(const Point& a, const Point& b, Point& ca, Point& cb) {
    const double dx = b.first - a.first, dy = b.second - a.second;
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.first - PageLo, PageHi - a.first, a.second - PageLo, PageHi - a.second};
    for (int k = 0; k < 4; ++k) {
        // A segment parallel to this edge is either wholly outside it (rejected) or never crosses
        // it (no limit on t).
        if (p[k] == 0) {
            if (q[k] < 0) return false;
            continue;
        }
        // Negative p marks the edge where the segment enters, so t raises the start; positive p
        // marks where it leaves, so t lowers the end.
        const double t = q[k] / p[k];
        if (p[k] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
    // Ends are kept exactly, not recomputed, so pieces can test cur.back() != a with == and join
    // consecutive segments into one polyline.
    ca = t0 == 0 ? a : Point{a.first + t0 * dx, a.second + t0 * dy};
    cb = t1 == 1 ? b : Point{a.first + t1 * dx, a.second + t1 * dy};
    return true;
}

}  // namespace

// A start point is kept only when it is on the page; each later segment is clipped. It continues
// the current piece when its clipped start equals the last kept point; otherwise it begins a new
// one. Example: (0,0), (40000,0), (0,0) gives [(0,0),(30000,0)] and then [(30000,0),(0,0)]. A
// single point on the page becomes a piece of one point.
std::vector<std::vector<Point>> pieces(const std::vector<Point>& path) {
    std::vector<std::vector<Point>> out;
    std::vector<Point> cur;
    auto flush = [&] {
        if (!cur.empty()) out.push_back(std::move(cur));
        cur.clear();
    };
    bool have = false;
    Point prev;
    for (const Point& p : path) {
        if (!finite(p)) {
            flush();
            have = false;
            continue;
        }
        if (!have) {
            have = true;
            prev = p;
            if (onpage(p.first, p.second)) cur.push_back(p);
            continue;
        }
        Point a, b;
        if (clip(prev, p, a, b)) {
            if (cur.empty() || cur.back() != a) {
                flush();
                cur.push_back(a);
            }
            cur.push_back(b);
            if (b != p) flush();  // the path left the box here
        } else {
            // A segment wholly outside the box ends the current piece.
            flush();
        }
        prev = p;
    }
    flush();
    return out;
}

// With fewer than two columns, or no matrix at all, the elements are paired in order; an odd last
// element is dropped.
std::vector<Point> rowsof(const Num& ColXYs) {
    std::vector<Point> pts;
    if (ColXYs.isMatrix() && ColXYs.cols() >= 2) {
        for (std::size_t i = 0; i < ColXYs.rows(); ++i) pts.emplace_back(ColXYs.at(i, 0), ColXYs.at(i, 1));
    } else {
        for (std::size_t i = 0; i + 1 < ColXYs.size(); i += 2) pts.emplace_back(ColXYs.v[i], ColXYs.v[i + 1]);
    }
    return pts;
}

}  // namespace guard

namespace {

// Page position of a data point in the frame of gr.
guard::Point pagepos(const PsGrState& gr, const guard::Point& p) {
    return {gr.WindowPos[1] + gr.ZeroPos[0] + gr.Scale[0] * p.first,
            gr.WindowPos[0] + gr.ZeroPos[1] + gr.Scale[1] * p.second};
}

// The drawable pieces of a point list, each as path text.
Text guardedpath(const PsGrState& gr, const Num& ColXYs) {
    std::vector<guard::Point> pos;
    for (const auto& p : guard::rowsof(ColXYs)) pos.push_back(pagepos(gr, p));
    Text out;
    for (const auto& piece : guard::pieces(pos)) {
        // Each piece becomes a 2 x N matrix, row 1 page x and row 2 page y, the shape pspath
        // reads.
        Num row = Num::matrix(2, piece.size(), {});
        for (std::size_t j = 0; j < piece.size(); ++j) {
            row.at(0, j) = piece[j].first;
            row.at(1, j) = piece[j].second;
        }
        out += pspath(row);
    }
    return out;
}

}  // namespace

Num maxmin(const Num& Data) {
    const std::vector<guard::Point> rows = guard::rowsof(Data);
    double hi, lo;
    if (Data.type == Elt::Real) {
        hi = std::numeric_limits<double>::max();
        lo = std::numeric_limits<double>::lowest();
    } else if (Data.type == Elt::Int) {
        hi = std::numeric_limits<int>::max();
        lo = std::numeric_limits<int>::min();
    } else {
        hi = 1;
        lo = 0;
    }
    // Maxima start at the low limit and minima at the high one, so each real row replaces them.
    // With no rows the result stays inverted; for a type neither Real nor Int that is maxima 0 and
    // minima 1.
    Num r = Num::matrix(2, 2, {lo, lo, hi, hi}, Data.type);
    for (const auto& [x, y] : rows) {
        r.at(0, 0) = std::max(r.at(0, 0), x);
        r.at(0, 1) = std::max(r.at(0, 1), y);
        r.at(1, 0) = std::min(r.at(1, 0), x);
        r.at(1, 1) = std::min(r.at(1, 1), y);
    }
    return r;
}

Text pspath(const Num& RowXYs) {
    const std::size_t n = RowXYs.isMatrix() && RowXYs.rows() >= 2 ? RowXYs.cols() : 0;
    if (n == 0) return "";
    std::vector<long> x(n), y(n);
    for (std::size_t j = 0; j < n; ++j) {
        x[j] = roundpos(RowXYs.at(0, j));
        y[j] = roundpos(RowXYs.at(1, j));
    }
    // Each move is the difference of two positions already rounded, so rounding errors do not add
    // up along the path.
    Text out = intfields({x[0], y[0]}) + " M \n";
    const std::size_t moves = n - 1;
    if (moves == 0) return out + intfields({0}) + " PP \n";
    // Moves go in groups of at most 10, each written last move first, then its count. Example: x 0
    // 10 30, y 0 0 5 gives "0 0 M", then fields 20 5 10 0 2 and "PP". With 12 moves, lines of 10
    // and 2 moves follow.
    for (std::size_t first = 0; first < moves; first += 10) {
        const std::size_t last = std::min(moves, first + 10);  // moves first .. last-1
        std::vector<long> f;
        for (std::size_t m = last; m-- > first;) {
            f.push_back(x[m + 1] - x[m]);
            f.push_back(y[m + 1] - y[m]);
        }
        f.push_back(static_cast<long>(last - first));
        out += intfields(f) + " PP \n";
    }
    return out;
}

Text frame(PsGrState& gr, const Num& MaxMin, const Num& ColXYs) {
    gr.WindowPos = {550, 500, 2150, 2500};
    // For x the minimum lands at 6 and the maximum at 1994; for y at 1594 and 6, which makes
    // Scale[1] negative.
    const double box[2][2] = {{6, 1994}, {1594, 6}};  // data box: page end of the minimum, of the maximum
    for (int k = 0; k < 2; ++k) {
        const double mx = MaxMin.v[k], mn = MaxMin.v[2 + k];
        const double span = mx - mn;
        // The range is widened by a tenth of its span on each side. Example: x from 0 to 10 gives
        // 11 - (-1) = 12, Scale 1988 / 12 ≈ 165.7 and ZeroPos 6 + 165.7 ≈ 171.7, so data 0 is at
        // page x 500 + 171.7.
        const double wmax = mx + 0.1 * span, wmin = mn - 0.1 * span;
        gr.Scale[k] = (box[k][1] - box[k][0]) / (wmax - wmin);
        gr.ZeroPos[k] = box[k][0] - gr.Scale[k] * wmin;
    }
    // This gives width 2000, height 1600 and corner (500, 550).
    gr.PsGrClipRect = {gr.WindowPos[3] - gr.WindowPos[1], gr.WindowPos[2] - gr.WindowPos[0], gr.WindowPos[1],
                       gr.WindowPos[0]};
    gr.framed = true;
    return "0 0 0 pC\n" + clipline(gr.PsGrClipRect) + guardedpath(gr, ColXYs) + "S n gr\n";
}

Text curve(const PsGrState& gr, const Num& ColXYs) {
    // Before any frame the report is made and empty text returned; curve sets no colour, so the
    // path uses whatever colour the page has at that point.
    if (!gr.framed) return unset("ZeroPos"), "";
    return clipline(gr.PsGrClipRect) + guardedpath(gr, ColXYs) + "S n gr\n";
}

}  // namespace kx
