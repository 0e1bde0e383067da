// Axis number labels: one spacing per axis from the decade of its largest
// magnitude, and the anchors of the labels beside the two axes.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "pages/graph.h"
#include "pages/graphguard.h"
#include "util/arrays.h"
#include "util/report.h"

namespace kx {

namespace {

using guard::cyc;

// The label values spacing * k for k from trunc(hi / spacing) down to trunc(lo / spacing),
// without the value at the crossing.
std::vector<double> values(double spacing, double hi, double lo, double cross) {
    const Num k = kx::to(Num::scalar(std::trunc(hi / spacing), Elt::Int), Num::scalar(std::trunc(lo / spacing), Elt::Int));
    std::vector<double> m;
    for (double i : k.v)
        if (spacing * i != cross) m.push_back(spacing * i);
    return m;
}

}  // namespace

Num labelpos(const PsGrState& gr, const Num& SpacingOrigin, const Num& Range) {
    Num list = Num::matrix(0, 3, {});
    if (!gr.chsized || !gr.framed) {
        unset(gr.chsized ? "Scale" : "ChSize");
        return list;
    }
    const double maxx = cyc(Range, 0), maxy = cyc(Range, 1), minx = cyc(Range, 2), miny = cyc(Range, 3);
    const double spacing[2] = {cyc(SpacingOrigin, 0), cyc(SpacingOrigin, 1)};
    const double Xax = cyc(SpacingOrigin, 2), Yax = cyc(SpacingOrigin, 3);
    const double mag[2] = {std::max(std::fabs(maxx), std::fabs(minx)), std::max(std::fabs(maxy), std::fabs(miny))};
    double Number[2];
    for (int k = 0; k < 2; ++k) {
        const double q = std::floor(1.2 * mag[k] / spacing[k]);
        // No spacing (an all-zero axis), one far too fine, or a range that is not finite: no labels.
        Number[k] = std::isfinite(q) && q <= 1e6 ? std::max(0.0, q) : 0.0;
    }
    const double ch = gr.ChSize[1] / gr.Scale[1];  // the character height in data units of y (negative)
    std::vector<double> rows;
    if (Number[0] != 0)
        for (double x : values(spacing[0], maxx, minx, Xax))
            rows.insert(rows.end(), {x, Yax - (0.05 * (maxy - miny) - 1.2 * ch), x});
    if (Number[1] != 0)
        for (double y : values(spacing[1], maxy, miny, Yax))
            rows.insert(rows.end(), {Xax - 0.05 * (maxx - minx), y + ch / 2, y});
    const std::size_t n = rows.size() / 3;
    return Num::matrix(n, 3, std::move(rows));
}

Num labels(const PsGrState& gr, const Num& Origin, const Num& Range) {
    const double X[2] = {std::max(std::fabs(cyc(Range, 0)), std::fabs(cyc(Range, 2))),
                         std::max(std::fabs(cyc(Range, 1)), std::fabs(cyc(Range, 3)))};
    double spacing[2];
    for (int k = 0; k < 2; ++k) {
        const double R = std::pow(10.0, std::floor(std::log(X[k]) / std::log(10.0)));
        // An all-zero axis has no decade; spacing 1 then gives it no labels.
        spacing[k] = !(R > 0) || !std::isfinite(R) ? 1.0 : X[k] / R < 2 ? R / 2 : R;
    }
    const Num r = Num::matrix(2, 2, {cyc(Range, 0), cyc(Range, 1), cyc(Range, 2), cyc(Range, 3)});
    return labelpos(gr, Num::vector({spacing[0], spacing[1], cyc(Origin, 0), cyc(Origin, 1)}), r);
}

}  // namespace kx
