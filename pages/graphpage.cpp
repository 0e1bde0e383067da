// The graph page composer: frame, axes with their ticks and the number labels
// of an x-y graph, without its data.
#include <algorithm>
#include <cmath>

#include "pages/graph.h"
#include "pages/graphguard.h"
#include "util/numtext.h"

namespace kx {

namespace {

// The data range of AxRange over its rows that can be drawn; false when there are none.
bool datarange(const Num& AxRange, double mx[2], double mn[2]) {
    Num table = AxRange;
    if (!table.isMatrix()) {
        std::vector<double> v(4);
        for (std::size_t i = 0; i < 4; ++i) v[i] = guard::cyc(AxRange, i);
        table = AxRange.empty() ? Num::matrix(0, 2, {}) : Num::matrix(2, 2, std::move(v));
    }
    std::vector<double> good;
    for (const auto& [x, y] : guard::rowsof(table))
        if (std::fabs(x) <= guard::DataMax && std::fabs(y) <= guard::DataMax) good.insert(good.end(), {x, y});
    if (good.empty()) return false;
    const std::size_t n = good.size() / 2;
    const Num r = maxmin(Num::matrix(n, 2, std::move(good)));
    for (int k = 0; k < 2; ++k) mx[k] = r.v[k], mn[k] = r.v[2 + k];
    return true;
}

// Each end moved out by f times the column's largest magnitude.
Num widen(const double mx[2], const double mn[2], double f) {
    const double M[2] = {std::max(std::fabs(mx[0]), std::fabs(mn[0])), std::max(std::fabs(mx[1]), std::fabs(mn[1]))};
    return Num::matrix(2, 2, {mx[0] + f * M[0], mx[1] + f * M[1], mn[0] - f * M[0], mn[1] - f * M[1]});
}

}  // namespace

Text graph(PsGrState& gr, const Num& Origin, const Num& AxRange) {
    double cross[2] = {0, 0}, Extend[2] = {0, 0};
    const std::size_t n = Origin.size();
    if (n <= 1) {
        Extend[0] = Extend[1] = 1;
    } else {
        cross[0] = Origin.v[0], cross[1] = Origin.v[1];
        if (n == 3) Extend[0] = Extend[1] = Origin.v[2];
        if (n == 4) Extend[0] = Origin.v[2], Extend[1] = Origin.v[3];
    }
    double mx[2], mn[2];
    // Nothing drawable: a unit range, so the page is still made.
    if (!datarange(AxRange, mx, mn)) mx[0] = mx[1] = 1, mn[0] = mn[1] = 0;
    for (int k = 0; k < 2; ++k) {
        if (Extend[k] != 0) mx[k] = std::max(0.0, mx[k]), mn[k] = std::min(0.0, mn[k]);
        // An all-zero column has no scale: it is drawn from 0 to 1.
        if (std::max(std::fabs(mx[k]), std::fabs(mn[k])) < guard::DataMin) mx[k] = 1, mn[k] = 0;
    }
    const Num DRange = widen(mx, mn, 0.02);
    const Num crossing = Num::vector({cross[0], cross[1]});
    Text PS = frame(gr, DRange, axes(crossing, DRange));
    PS += FontLine;
    PS += "\n";
    gr.ChSize = {18.9, 40};
    gr.chsized = true;
    PS += "0 0 0 fC\n";
    const auto fl = [](double v) { return std::max(100L, static_cast<long>(std::floor(v))); };
    const auto& w = gr.WindowPos;
    PS += clipline({fl(w[3] - w[1] + 300), fl(w[2] - w[0] + 150), fl(w[1] - 200), fl(w[0] - 50)});
    const double dmx[2] = {DRange.v[0], DRange.v[1]}, dmn[2] = {DRange.v[2], DRange.v[3]};
    const Num List = labels(gr, crossing, widen(dmx, dmn, 0.1));
    for (std::size_t i = 0; i < List.rows(); ++i) {
        const Text Txt = format(Num::scalar(List.at(i, 2), List.type));
        const double nch = static_cast<double>(Txt.size());
        const double px = 12 - 12 * nch + w[1] + gr.ZeroPos[0] + gr.Scale[0] * List.at(i, 0);
        const double py = -24 + w[0] + gr.ZeroPos[1] + gr.Scale[1] * List.at(i, 1);
        if (!guard::onpage(px, py)) continue;  // far outside the label box: its position would not fit
        PS += movetoline(px, py) + "(" + Txt + ") Cshow\n";
    }
    PS += "gr\n";
    return PS;
}

}  // namespace kx
