// The floors of the benchmarks: the plain single-thread loops that do the
// work of the radial average and of the map picture's data, written as a C
// programmer would, into buffers made once. A benchmark's figure is its time
// divided by its floor's, in the same run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kxbench {

// Sums and counts per ring.
struct Rings {
    std::vector<double> r, y, n;
};

// One pass: distance, bin, sums and counts; the farthest distance from the
// four corners. Beam centre (X, Y) in pixels; mask 0 leaves a pixel out.
inline void radialfloor(const double* map, const double* mask, std::size_t R, std::size_t C, double X, double Y,
                        int bins, Rings& s) {
    auto dist = [&](std::size_t i, std::size_t j) {
        const double dx = (double(j) + 0.5) - double(C) / 2.0 - X, dy = (double(i) + 0.5) - double(R) / 2.0 - Y;
        return std::sqrt(dx * dx + dy * dy);
    };
    const double hi = std::max(std::max(dist(0, 0), dist(0, C - 1)), std::max(dist(R - 1, 0), dist(R - 1, C - 1)));
    s.r.assign(std::size_t(bins) + 1, 0);
    s.y.assign(std::size_t(bins) + 1, 0);
    s.n.assign(std::size_t(bins) + 1, 0);
    for (std::size_t i = 0; i < R; ++i)
        for (std::size_t j = 0; j < C; ++j) {
            const std::size_t k = i * C + j;
            if (mask[k] == 0) continue;
            const double d = dist(i, j);
            const std::size_t b = std::size_t(bins * (d / hi));
            s.r[b] += d;
            s.y[b] += map[k];
            s.n[b] += 1;
        }
}

// The map picture's data lines into out (room for them made by the caller):
// the log scale normalised to its largest value, the colour of each value,
// two hexadecimal digits a byte, 72 digits to the line, the cyan border round
// the map, the last line filled with blanks. Returns the characters written.
inline std::size_t mappagefloor(const double* map, std::size_t R, std::size_t C, char* out) {
    static const char hex[] = "0123456789abcdef";
    double mx = 0;
    for (std::size_t k = 0; k < R * C; ++k) mx = std::max(mx, map[k]);
    mx = std::log(std::max(1.0, mx));
    char* const start = out;
    int col = 0;
    auto put = [&](double x) {
        const double c[3] = {std::max(0.0, 4 * x - 3), std::min(1.0, std::max(0.0, 2 * x - 0.5)), std::min(1.0, 2 * x)};
        for (double v : c) {
            const int b = int(std::floor(0.5 + 255 * v));
            *out++ = hex[b >> 4];
            *out++ = hex[b & 15];
        }
        if (++col == 12) *out++ = '\n', col = 0;
    };
    const std::size_t BC = C + 4;
    for (std::size_t k = 0; k < 2 * BC; ++k) put(0.75);
    for (std::size_t i = 0; i < R; ++i) {
        put(0.75), put(0.75);
        for (std::size_t j = 0; j < C; ++j) {
            const double l = std::log(std::max(1.0, map[i * C + j]));
            put(mx > 0 ? l / mx : l);
        }
        put(0.75), put(0.75);
    }
    for (std::size_t k = 0; k < 2 * BC; ++k) put(0.75);
    if (col) {
        out = std::fill_n(out, 6 * (12 - col), ' ');
        *out++ = '\n';
    }
    return std::size_t(out - start);
}

}  // namespace kxbench
