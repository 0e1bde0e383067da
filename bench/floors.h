// The floors of the benchmarks: the plain single-thread loops that do the
// work of the radial average and of the map picture's data the simplest fast
// way, written as a C programmer would, into buffers made once. A benchmark's figure is its time
// divided by its floor's, in the same run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kxbench {

// Sums and counts per ring of the histogram floor.
struct Rings {
    std::vector<double> r, y;
    std::vector<std::uint32_t> n;
};

// A direct histogram in one pass: single-precision distance, its bin, the
// sums and a 32-bit count; the farthest of the four corners is the upper
// bound. Beam centre (X, Y) in pixels; mask 0 leaves a pixel out, no mask
// keeps every pixel.
inline void radialfloor(const double* map, const double* mask, std::size_t R, std::size_t C, double X, double Y,
                        int bins, Rings& s) {
    const float x0 = float(0.5 - double(C) / 2.0 - X), y0 = float(0.5 - double(R) / 2.0 - Y);
    const float x1 = x0 + float(C - 1), y1 = y0 + float(R - 1);
    const float hx = std::max(std::fabs(x0), std::fabs(x1)), hy = std::max(std::fabs(y0), std::fabs(y1));
    const float scale = float(bins) / std::sqrt(hx * hx + hy * hy);
    const auto top = std::uint32_t(bins);
    s.r.assign(std::size_t(bins) + 1, 0);
    s.y.assign(std::size_t(bins) + 1, 0);
    s.n.assign(std::size_t(bins) + 1, 0);
    for (std::size_t i = 0; i < R; ++i) {
        const float dy = y0 + float(i), dy2 = dy * dy;
        const double* v = map + i * C;
        const double* keep = mask ? mask + i * C : nullptr;
        for (std::size_t j = 0; j < C; ++j) {
            if (keep && keep[j] == 0) continue;
            const float dx = x0 + float(j), d = std::sqrt(dx * dx + dy2);
            const std::uint32_t b = std::min(std::uint32_t(d * scale), top);
            s.r[b] += d;
            s.y[b] += v[j];
            s.n[b] += 1;
        }
    }
}

// The six hexadecimal digits of the colour of a value of the normalised log
// scale, in the first six bytes of a word as it lies in memory.
inline std::uint64_t colourword(double x) {
    static const char hex[] = "0123456789abcdef";
    const double c[3] = {std::max(0.0, 4 * x - 3), std::min(1.0, std::max(0.0, 2 * x - 0.5)), std::min(1.0, 2 * x)};
    char digits[8] = {};
    for (int k = 0; k < 3; ++k) {
        const int b = int(std::floor(0.5 + 255 * c[k]));
        digits[2 * k] = hex[b >> 4];
        digits[2 * k + 1] = hex[b & 15];
    }
    std::uint64_t w;
    std::memcpy(&w, digits, 8);
    return w;
}

// The map picture's data lines of a map of counts into out, which has room
// for them and 2 characters more (each pixel is stored as a whole word): the
// log scale normalised to its largest value, the colour of each value, two
// hexadecimal digits a byte, 72 digits to the line, the cyan border round the
// map, the last line filled with blanks. The colours of the counts 0 to the
// largest go into table once when there are fewer counts than pixels; else
// each pixel takes its logarithm. Returns the characters written.
inline std::size_t mappagefloor(const double* map, std::size_t R, std::size_t C, std::vector<std::uint64_t>& table,
                                char* out) {
    double top = 1;
    for (std::size_t k = 0; k < R * C; ++k) top = std::max(top, map[k]);
    const double mx = std::log(top);
    auto scale = [mx](double v) { return mx > 0 ? std::log(std::max(1.0, v)) / mx : 0.0; };
    const bool lookup = top < double(R * C);
    if (lookup) {
        table.resize(std::size_t(top) + 1);
        for (std::size_t k = 0; k < table.size(); ++k) table[k] = colourword(scale(double(k)));
    }
    char* const start = out;
    int col = 0;
    auto put = [&](std::uint64_t w) {
        std::memcpy(out, &w, 8);
        out += 6;
        if (++col == 12) *out++ = '\n', col = 0;
    };
    const std::uint64_t border = colourword(0.75);
    const std::size_t BC = C + 4;
    for (std::size_t k = 0; k < 2 * BC; ++k) put(border);
    for (std::size_t i = 0; i < R; ++i) {
        put(border), put(border);
        const double* row = map + i * C;
        if (lookup)
            for (std::size_t j = 0; j < C; ++j) put(table[row[j] > 1 ? std::size_t(row[j]) : 0]);
        else
            for (std::size_t j = 0; j < C; ++j) put(colourword(scale(row[j])));
        put(border), put(border);
    }
    for (std::size_t k = 0; k < 2 * BC; ++k) put(border);
    if (col) {
        out = std::fill_n(out, 6 * (12 - col), ' ');
        *out++ = '\n';
    }
    return std::size_t(out - start);
}

}  // namespace kxbench
