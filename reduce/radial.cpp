// Radial average about the beam centre, its rebinning and smoothing, and the q scale.
#include "reduce/radial.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "reduce/geometry.h"
#include "util/report.h"

namespace kx {

namespace {

Num curve(std::vector<double> xy) {
    const std::size_t n = xy.size() / 2;
    return Num::matrix(n, 2, std::move(xy), Elt::Real);
}

// A line of radial's notice for its caller.
Text notice(const std::string& why) { return " ... radial: " + why + "\n"; }

}  // namespace

Num binxy(const std::array<double, 3>& BinsTween, const Num& XYdata) {
    const double n = BinsTween[0], lo = BinsTween[1], hi = BinsTween[2];
    const std::size_t N = XYdata.isMatrix() ? XYdata.rows() : 0;
    std::vector<double> out;
    std::size_t k = 0;
    auto binof = [&](double x) -> long long {
        if (hi == lo) return 0;
        return static_cast<long long>(std::floor(binvalue(n, lo, hi, x)));
    };
    while (k < N) {
        const long long b = binof(XYdata.at(k, 0));
        double sx = 0, sy = 0;
        std::size_t m = 0;
        for (; k < N && binof(XYdata.at(k, 0)) == b; ++k, ++m) {
            sx += XYdata.at(k, 0);
            sy += XYdata.at(k, 1);
        }
        out.push_back(sx / static_cast<double>(m));
        out.push_back(sy / static_cast<double>(m));
    }
    return curve(std::move(out));
}

Num smooth(const Num& Data) {
    const std::size_t N = Data.isMatrix() ? Data.rows() : 0;
    std::vector<double> out(2 * N);
    // Row p of the padded curve: p = 0, 1 are the first row, p = N + 2, N + 3 the last.
    auto P = [&](std::size_t p, std::size_t c) {
        const std::size_t r = p < 2 ? 0 : std::min(p - 2, N - 1);
        return Data.at(r, c);
    };
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t c = 0; c < 2; ++c)
            out[2 * i + c] =
                0.1 * (P(i, c) + 2 * P(i + 1, c) + 4 * P(i + 2, c) + 2 * P(i + 3, c) + P(i + 4, c));
    return curve(std::move(out));
}

RadialAverage radial(int Bins, const std::array<double, 2>& Centre, const Num& RunMap, const Num& Mask,
                     double PixelSize) {
    RadialAverage out;
    auto refuse = [&](const std::string& why) {
        out.Notice = notice(why);
        return out;
    };
    if (!RunMap.isMatrix() || RunMap.size() == 0) return refuse("the map holds no pixel");
    if (!std::isfinite(Centre[0]) || !std::isfinite(Centre[1]) || !std::isfinite(PixelSize) || PixelSize == 0)
        return refuse("the beam centre is no position on the detector");
    if (Bins < 0) return refuse(std::to_string(Bins) + " bins: no rings to average over");
    const std::size_t R = RunMap.rows(), C = RunMap.cols(), n = R * C;
    if (Mask.size() != 1 && Mask.size() != n)
        return refuse("a mask of " + std::to_string(Mask.size()) + " values does not fit a map of " +
                      std::to_string(R) + " x " + std::to_string(C) + " pixels");
    const CentrePixelSize c{Centre[0], Centre[1], PixelSize};
    const double hi = farthestpixel(c, {R, C});
    if (hi == 0) return refuse("every pixel lies at the beam centre: no distance to average over");

    // One pass into per-bin sums rather than a stable sort of the pixels by
    // distance followed by binxy: the sort costs n log n and three buffers of
    // n (distances, order, rows) on every map, while a bin needs only its sums.
    // A pixel goes to the bin that binxy would give it (the same formula), so
    // the curve differs from the sorted one only in the order in which the
    // values of a bin are added.
    struct Sums {
        double r = 0, y = 0, m = 0;
    };
    std::vector<Sums> bin(static_cast<std::size_t>(Bins) + 1);
    const double nb = Bins;
    const std::size_t last = bin.size() - 1;
    const auto [X, Y] = centrepixels(c);
    std::vector<double> dx(C), dist(C);
    for (std::size_t j = 0; j < C; ++j) dx[j] = pixelx(j + 1, C) - X;
    const bool everypixel = Mask.size() == 1;
    if (!everypixel || Mask.v[0] != 0)
        for (std::size_t i = 0; i < R; ++i) {
            const double dy = pixely(i + 1, R) - Y;
            for (std::size_t j = 0; j < C; ++j) dist[j] = pixeldist(dx[j], dy);
            const double* v = &RunMap.v[i * C];
            const double* keep = everypixel ? nullptr : &Mask.v[i * C];
            for (std::size_t j = 0; j < C; ++j) {
                if (keep && keep[j] == 0) continue;
                const double d = dist[j];
                // d lies in 0..hi, so the truncation is the floor of the bin formula.
                const auto b = static_cast<std::size_t>(binvalue(nb, 0.0, hi, d));
                Sums& s = bin[std::min(b, last)];
                s.r += d;
                s.y += v[j];
                s.m += 1;
            }
        }

    std::vector<double> rows;
    for (const Sums& s : bin)
        if (s.m > 0) {
            rows.push_back(s.r / s.m);
            rows.push_back(s.y / s.m);
        }
    if (rows.empty()) return refuse("every pixel is masked: no radial average");
    if (!centreondetector(Centre, PixelSize, {R, C})) {
        std::ostringstream why;
        why << "the beam centre (" << Centre[0] << ", " << Centre[1] << ") mm lies off the detector; the rings are partial";
        out.Notice = notice(why.str());
    }
    out.Curve = smooth(curve(std::move(rows)));
    return out;
}

std::optional<Num> qscale(const std::array<double, 2>& LambdaDet, const Num& In, double PixelSize) {
    const double Lambda = LambdaDet[0], Det = LambdaDet[1];
    if (Lambda == 0 || Det == 0 || !std::isfinite(Lambda) || !std::isfinite(Det)) {
        refuse("qscale", ("Lambda " + std::to_string(Lambda) + " and Det " + std::to_string(Det) +
                          " give no q scale (neither may be 0)").c_str());
        return std::nullopt;
    }
    Num Iq = In;
    const std::size_t N = In.isMatrix() ? In.rows() : 0;
    for (std::size_t k = 0; k < N; ++k) Iq.at(k, 0) = qof(scatterangle(In.at(k, 0), PixelSize, Det), Lambda);
    return Iq;
}

}  // namespace kx
