// The beam-centre search on a direct-beam run: thresholds find the peak
// window, the map is cropped to it, and each axis gives its half-integral point.
#include "reduce/peak.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "pages/mappic.h"
#include "reduce/correct.h"
#include "reduce/fit.h"
#include "reduce/geometry.h"
#include "util/report.h"
#include "util/text.h"

namespace kx {

namespace {

// Reports under the name getpeak and returns std::nullopt, which converts to any empty optional,
// so callers can write return nopeak(...).
std::nullopt_t nopeak(const char* why) {
    refuse("getpeak", why);
    return std::nullopt;
}

// Flags widened by two on each side, wrapping around the edges.
std::vector<bool> widened(const std::vector<bool>& flag) {
    const long n = static_cast<long>(flag.size());
    std::vector<bool> keep(flag.size(), false);
    // Stops scanning a position as soon as one neighbour within two places is flagged. Example: n
    // = 10 with only position 0 flagged keeps 8, 9, 0, 1 and 2.
    for (long j = 0; j < n; ++j)
        for (long d = -2; d <= 2 && !keep[static_cast<std::size_t>(j)]; ++d)
            keep[static_cast<std::size_t>(j)] = flag[static_cast<std::size_t>(((j + d) % n + n) % n)];
    return keep;
}

// The columns (byrow false) or rows (byrow true) of m holding a value above
// 3 * (largest of row 10) + 0.01 * Max, widened; their positions in pixels
// from the middle of an axis of `extent` pixels.
std::vector<std::size_t> window(const Num& m, bool byrow, double Max, std::size_t extent,
                                std::vector<double>& positions) {
    const std::size_t R = m.rows(), C = m.cols();
    double row10 = m.at(9, 0);
    for (std::size_t j = 0; j < C; ++j) row10 = std::max(row10, m.at(9, j));
    // Example: row 10 at most 5 and Max 1000 give T = 15 + 10 = 25. Row 10 is index 9, which
    // getpeak guarantees exists.
    const double T = 3 * row10 + 0.01 * Max;
    std::vector<bool> flag(byrow ? R : C, false);
    for (std::size_t i = 0; i < R; ++i)
        for (std::size_t j = 0; j < C; ++j)
            if (m.at(i, j) > T) flag[byrow ? i : j] = true;
    std::vector<std::size_t> kept;
    const std::vector<bool> keep = widened(flag);
    for (std::size_t k = 0; k < keep.size(); ++k)
        if (keep[k]) {
            kept.push_back(k);
            // k counts positions of the full map axis (extent), not of m. In the row pass m has
            // already lost columns but still has all R rows.
            positions.push_back(byrow ? pixely(k + 1, extent) : pixelx(k + 1, extent));
        }
    return kept;
}

Num pickcols(const Num& m, const std::vector<std::size_t>& cols) {
    Num r = Num::matrix(m.rows(), cols.size(), {}, m.type);
    for (std::size_t i = 0; i < m.rows(); ++i)
        for (std::size_t k = 0; k < cols.size(); ++k) r.at(i, k) = m.at(i, cols[k]);
    return r;
}

Num pickrows(const Num& m, const std::vector<std::size_t>& rows) {
    // Rows are copied in the order given, which lets getpeak reverse them for display.
    Num r = Num::matrix(rows.size(), m.cols(), {}, m.type);
    for (std::size_t k = 0; k < rows.size(); ++k)
        for (std::size_t j = 0; j < m.cols(); ++j) r.at(k, j) = m.at(rows[k], j);
    return r;
}

// The position where the normalised running integral of the profile reaches
// 0.5, from a line fitted to the points strictly between 20 % and 80 %.
std::optional<double> halfpoint(const std::vector<double>& pos, const std::vector<double>& profile) {
    std::vector<double> xy;
    for (std::size_t k = 0; k < pos.size(); ++k) {
        xy.push_back(pos[k]);
        xy.push_back(profile[k]);
    }
    // cumint returns n + 1 rows at the cell edges, so the running integral starts at 0.
    Num in = cumint(Num::matrix(pos.size(), 2, std::move(xy)));
    double top = in.at(0, 1);
    for (std::size_t k = 0; k < in.rows(); ++k) top = std::max(top, in.at(k, 1));
    // The negated test also refuses a NaN maximum and an all-zero or negative profile.
    if (!(top > 0)) return nopeak("the peak window holds no counts");
    std::vector<double> sel;  // (F, position): the position as a line of F
    std::size_t n = 0;
    for (std::size_t k = 0; k < in.rows(); ++k) {
        const double F = in.at(k, 1) / top;
        // Example: normalised values 0, 0.1, 0.3, 0.6, 0.9, 1 keep only 0.3 and 0.6. Fewer than
        // two distinct kept values leave linefit without a unique line.
        if (0.2 < F && F < 0.8) {
            sel.push_back(F);
            sel.push_back(in.at(k, 0));
            ++n;
        }
    }
    // Position is fitted as a line of F, so evaluating at F = 0.5 gives the half-integral position
    // directly.
    const auto coef = linefit(Num::matrix(n, 2, std::move(sel)));
    if (!coef) return nopeak("the peak profile gives no line between 20 % and 80 %");
    return lineval(*coef, Num::scalar(0.5)).v[0];
}

}  // namespace

// Extends x by one step at each end and accumulates each y times its distance from the previous x.
// Example: x (1, 2, 3) and y (a, b, c) give rows (0.5, 0), (1.5, a), (2.5, a+b) and (3.5, a+b+c).
// The end steps read x_2 and x_(n-1), so at least two points are needed; getpeak checks this
// first.
Num cumint(const Num& ColXY) {
    const std::size_t n = ColXY.rows();
    std::vector<double> x(n + 2), y(n + 1, 0.0);  // x_0 .. x_(n+1), y_1 .. y_n at y[1..n]
    for (std::size_t k = 1; k <= n; ++k) {
        x[k] = ColXY.at(k - 1, 0);
        y[k] = ColXY.at(k - 1, 1);
    }
    x[0] = x[1] - (x[2] - x[1]);
    x[n + 1] = x[n] + (x[n] - x[n - 1]);
    Num r = Num::matrix(n + 1, 2, {});
    double S = 0;
    for (std::size_t k = 0; k <= n; ++k) {
        if (k > 0) S += y[k] * (x[k] - x[k - 1]);
        r.at(k, 0) = (x[k] + x[k + 1]) / 2;
        r.at(k, 1) = S;
    }
    return r;
}

std::optional<std::array<double, 3>> getpeak(CurrentRun& run, XvState& xv, int V, const InstrSetup& setup,
                                             const World& env) {
    // unset reports the missing value, and the comma expression then returns no result.
    if (!run.RunMap) return unset("RunMap"), std::nullopt;
    if (!run.Header) return unset("RunTime"), std::nullopt;
    const Num& map = *run.RunMap;
    if (!map.isMatrix() || map.rows() < 10 || map.cols() == 0)
        return nopeak("the map needs at least 10 rows (its threshold is taken on row 10)");
    const std::size_t R = map.rows(), C = map.cols();

    // The global maximum enters both thresholds, the row pass as well as the column pass.
    const double Max = *std::max_element(map.v.begin(), map.v.end());
    vshow(V, Num::scalar(Max, map.type));

    std::vector<double> XIndex, YIndex;
    const std::vector<std::size_t> cols = window(map, false, Max, C, XIndex);
    if (cols.empty()) return nopeak("no pixel above the column threshold: no peak");
    vshow(V, Num::vector(XIndex));
    const Num bycols = pickcols(map, cols);
    // Rows are chosen only within the kept columns, so the row threshold uses row 10 of the
    // column-cropped map.
    const std::vector<std::size_t> rows = window(bycols, true, Max, R, YIndex);
    if (rows.empty()) return nopeak("no pixel above the row threshold: no peak");
    vshow(V, Num::vector(YIndex));
    const Num crop = pickrows(bycols, rows);

    vshow(V, Num::vector({static_cast<double>(crop.rows()), static_cast<double>(crop.cols())}, Elt::Int));
    std::vector<std::size_t> reversed(crop.rows());
    for (std::size_t k = 0; k < reversed.size(); ++k) reversed[k] = crop.rows() - 1 - k;
    vshow(V, pickrows(crop, reversed));

    // Checked after the window has been shown, so verbose output still displays a window that is
    // too narrow.
    if (cols.size() < 2 || rows.size() < 2) return nopeak("the peak window is narrower than two pixels");
    std::vector<double> xprof(crop.cols(), 0.0), yprof(crop.rows(), 0.0);
    double N = 0;
    for (std::size_t i = 0; i < crop.rows(); ++i)
        for (std::size_t j = 0; j < crop.cols(); ++j) {
            xprof[j] += crop.at(i, j);
            yprof[i] += crop.at(i, j);
            N += crop.at(i, j);
        }
    const auto xc = halfpoint(XIndex, xprof);
    if (!xc) return std::nullopt;
    const auto yc = halfpoint(YIndex, yprof);
    if (!yc) return std::nullopt;

    vshow(V, Num::scalar(N, crop.type));
    const double RunTime = run.Header->RunTime;
    // Equals N / (1 - N DeadTime / RunTime). Example: N = 1e5 and RunTime = 100 s give 1 / (1e-5 -
    // 2.06e-8), about 100206.
    const double PeakCounts = 1 / (1 / N - DeadTime / RunTime);
    // Once 1/N is no larger than DeadTime/RunTime, the result is infinite or negative and is
    // refused.
    if (!(RunTime > 0) || !(N > 0) || !std::isfinite(PeakCounts) || !(PeakCounts > 0))
        return nopeak("no finite dead-time-corrected count (counts, counting time or dead time term out of range)");

    // RunMap is replaced by the crop only after every check has passed, so a refusal leaves it as
    // it was.
    run.RunMap = crop;
    showmap(xv, V, run, "C", *run.RunMap, env);
    // The centre in pixels times the pixel size gives mm, the unit that centrepixels divides back
    // out.
    return std::array<double, 3>{*xc * setup.PixelSize, *yc * setup.PixelSize, PeakCounts};
}

}  // namespace kx
