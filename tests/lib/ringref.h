// An independent ring average for checking the product: each pixel's distance
// is worked out on its own, pixels are gathered into bins by direct indexing
// (no sorting), each bin is averaged, and the bin means are smoothed with the
// 1 2 4 2 1 weights.  Written apart from the product code on purpose.
#pragma once

#include <cmath>
#include <map>
#include <vector>

namespace ringref {

struct Row {
    double r, y;
};

// counts: rows x cols in row-major order; mask: empty (all pixels) or one per pixel.
// The distance is the plain square root of the sum of squares (not hypot): pixels
// that lie exactly on a bin edge must fall on the same side as in the product.
inline std::vector<Row> average(const std::vector<double>& counts, int rows, int cols, double cxmm, double cymm,
                                double pix, int bins, const std::vector<int>& mask = {}) {
    std::vector<double> d(counts.size());
    double far = 0;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            // pixel centre relative to the detector middle, beam centre in pixels
            double x = (j + 0.5) - cols / 2.0 - cxmm / pix;
            double y = (i + 0.5) - rows / 2.0 - cymm / pix;
            d[i * cols + j] = std::sqrt(x * x + y * y);  // as the detector geometry defines it
            far = std::max(far, d[i * cols + j]);
        }
    std::map<long, std::pair<std::pair<double, double>, long>> acc;  // bin -> (sum r, sum y), count
    for (std::size_t k = 0; k < counts.size(); ++k) {
        if (!mask.empty() && mask[k] == 0) continue;
        long b = (long)std::floor(bins * (d[k] / far));
        auto& a = acc[b];
        a.first.first += d[k];
        a.first.second += counts[k];
        a.second += 1;
    }
    std::vector<Row> m;
    for (auto& [b, a] : acc) m.push_back({a.first.first / a.second, a.first.second / a.second});
    const long n = (long)m.size();
    std::vector<Row> out(n);
    const double w[5] = {1, 2, 4, 2, 1};
    for (long i = 0; i < n; ++i) {
        double sr = 0, sy = 0;
        for (int t = -2; t <= 2; ++t) {
            long k = std::min(std::max(i + t, 0L), n - 1);
            sr += w[t + 2] * m[k].r;
            sy += w[t + 2] * m[k].y;
        }
        out[i] = {sr / 10, sy / 10};
    }
    return out;
}

inline double q(double r, double lambda, double det, double pix) {
    double th = std::atan2(r * pix, 1000 * det);
    return 4 * std::acos(-1.0) * std::sin(th / 2) / lambda;
}

}  // namespace ringref
