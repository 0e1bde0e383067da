#include "reduce/radial.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>

#include "reduce/geometry.h"

namespace kx {

namespace {

Num curve(std::vector<double> xy) {
    const std::size_t n = xy.size() / 2;
    return Num::matrix(n, 2, std::move(xy), Elt::Real);
}

void report(const char* fn, const std::string& why) { std::cerr << " ... " << fn << ": " << why << "\n"; }

}  // namespace

Num binxy(const std::array<double, 3>& BinsTween, const Num& XYdata) {
    const double n = BinsTween[0], lo = BinsTween[1], hi = BinsTween[2];
    const std::size_t N = XYdata.isMatrix() ? XYdata.rows() : 0;
    std::vector<double> out;
    std::size_t k = 0;
    auto binof = [&](double x) -> long long {
        if (hi == lo) return 0;
        return static_cast<long long>(std::floor(n * ((x - lo) / (hi - lo))));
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

bool centreondetector(const std::array<double, 2>& Centre, double PixelSize, std::size_t R, std::size_t C) {
    const double X = Centre[0] / PixelSize, Y = Centre[1] / PixelSize;
    return std::fabs(X) <= static_cast<double>(C) / 2.0 && std::fabs(Y) <= static_cast<double>(R) / 2.0;
}

std::optional<Num> radial(int Bins, const std::array<double, 2>& Centre, const Num& RunMap,
                          const Num& Mask, double PixelSize) {
    if (!RunMap.isMatrix() || RunMap.size() == 0) {
        report("radial", "the map holds no pixel");
        return std::nullopt;
    }
    if (!std::isfinite(Centre[0]) || !std::isfinite(Centre[1]) || !std::isfinite(PixelSize) || PixelSize == 0) {
        report("radial", "the beam centre is no position on the detector");
        return std::nullopt;
    }
    const std::size_t R = RunMap.rows(), C = RunMap.cols(), n = R * C;
    if (Mask.size() != 1 && Mask.size() != n) {
        report("radial", "a mask of " + std::to_string(Mask.size()) + " values does not fit a map of " +
                             std::to_string(R) + " x " + std::to_string(C) + " pixels");
        return std::nullopt;
    }
    const Num Dist = distmap({Centre[0], Centre[1], PixelSize}, {R, C});
    std::vector<std::size_t> Index(n);
    std::iota(Index.begin(), Index.end(), std::size_t{0});
    std::stable_sort(Index.begin(), Index.end(),
                     [&](std::size_t a, std::size_t b) { return Dist.v[a] < Dist.v[b]; });
    const double hi = Dist.v[Index.back()];
    if (hi == 0) {
        report("radial", "every pixel lies at the beam centre: no distance to average over");
        return std::nullopt;
    }
    std::vector<double> rows;
    rows.reserve(2 * n);
    for (std::size_t k : Index) {
        const double keep = Mask.size() == 1 ? Mask.v[0] : Mask.v[k];
        if (keep != 0) {
            rows.push_back(Dist.v[k]);
            rows.push_back(RunMap.v[k]);
        }
    }
    if (rows.empty()) {
        report("radial", "every pixel is masked: no radial average");
        return std::nullopt;
    }
    if (!centreondetector(Centre, PixelSize, R, C))
        std::cout << " ... radial: the beam centre (" << Centre[0] << ", " << Centre[1]
                  << ") mm lies off the detector; the rings are partial\n";
    return smooth(binxy({static_cast<double>(Bins), 0.0, hi}, curve(std::move(rows))));
}

std::optional<Num> qscale(const std::array<double, 2>& LambdaDet, const Num& In, double PixelSize) {
    const double Lambda = LambdaDet[0], Det = LambdaDet[1];
    if (Lambda == 0 || Det == 0 || !std::isfinite(Lambda) || !std::isfinite(Det)) {
        report("qscale", "Lambda " + std::to_string(Lambda) + " and Det " + std::to_string(Det) +
                             " give no q scale (neither may be 0)");
        return std::nullopt;
    }
    Num Iq = In;
    const std::size_t N = In.isMatrix() ? In.rows() : 0;
    for (std::size_t k = 0; k < N; ++k) {
        const double r = In.at(k, 0);
        const double theta = std::atan(r * PixelSize / (1000 * Det));
        Iq.at(k, 0) = (4 / Lambda) * M_PI * std::sin(0.5 * theta);
    }
    return Iq;
}

}  // namespace kx
