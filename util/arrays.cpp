// Array helpers: integer ranges, rounding, row catenation, take with fill, number words.
#include "util/arrays.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kx {

// Only each argument's first element counts, an empty one counting as 0; the step is the sign of b
// minus a, and floor of the distance plus one elements are made, so equal ends give one element.
Num to(const Num& a, const Num& b) {
    const double a0 = a.empty() ? 0 : a.v[0];
    const double b0 = b.empty() ? 0 : b.v[0];
    const double d = b0 - a0;
    const double s = d > 0 ? 1 : d < 0 ? -1 : 0;
    // For a = 2 and b = 5.7, d is 3.7 and k is 3, giving 2 3 4 5; a = 5 and b = 2 gives 5 4 3 2.
    const long k = static_cast<long>(std::floor(std::fabs(d)));
    std::vector<double> xs;
    xs.reserve(static_cast<std::size_t>(k + 1));
    for (long j = 0; j <= k; ++j) xs.push_back(a0 + s * static_cast<double>(j));
    return Num::vector(std::move(xs), a.type == Elt::Real ? Elt::Real : Elt::Int);
}

Num round(const Num& decimals, const Num& data) {
    Num r = data.size() == 1 && decimals.size() > 1 ? decimals : data;
    r.type = Elt::Real;
    if (data.empty()) return r;
    r.v.resize(std::max(decimals.size(), data.size()));
    // A shorter argument repeats its last element, so one number of decimals serves every datum.
    auto pick = [](const Num& a, std::size_t i) { return a.empty() ? 0.0 : a.v[std::min(i, a.size() - 1)]; };
    for (std::size_t i = 0; i < r.v.size(); ++i) {
        const double x = pick(data, i);
        const double n = pick(decimals, i);
        const double p = std::pow(10.0, n);
        // Half up, negatives too: 2 decimals of 3.14159 give floor(314.659) = 314, so 3.14; 0
        // decimals of -2.5 give floor(-2.0), so -2.
        double y = std::floor(0.5 + x * p);
        // The scaled value is held as a 32-bit integer; saturate rather than wrap.
        y = std::clamp(y, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX));
        r.v[i] = static_cast<double>(static_cast<std::int32_t>(y)) / p;
    }
    return r;
}

CharMat rowcat(const CharMat& l, const CharMat& r) {
    // Only a 0 by 0 operand is passed over; one with no rows but some width still widens every row
    // of the result.
    if (r.rows.empty() && r.cols == 0) return l;
    if (l.rows.empty() && l.cols == 0) return r;
    CharMat m;
    m.cols = std::max(l.cols, r.cols);
    for (const auto* side : {&l, &r})
        for (const Text& row : side->rows) {
            m.rows.push_back(row);
            m.rows.back().resize(m.cols, ' ');
        }
    return m;
}

namespace {

// A vector as a one-row matrix; a matrix unchanged.
Num asmatrix(const Num& a) {
    if (a.rank() == 2) return a;
    Num m = a;
    m.shape = {1, a.size()};
    return m;
}

}  // namespace

Num rowcat(const Num& l0, const Num& r0) {
    const Num l = asmatrix(l0), r = asmatrix(r0);
    if (r.shape[0] == 0 && r.shape[1] == 0) return l;
    if (l.shape[0] == 0 && l.shape[1] == 0) return r;
    // Narrower rows keep the zeros of the assign below, and the type is the left one's: a vector 1
    // 2 above a 2 by 3 matrix gives 3 rows, the first 1 2 0.
    const std::size_t c = std::max(l.shape[1], r.shape[1]);
    Num m;
    m.type = l.type;
    m.shape = {l.shape[0] + r.shape[0], c};
    m.v.assign(m.shape[0] * c, 0.0);
    std::size_t row = 0;
    for (const Num* side : {&l, &r})
        for (std::size_t i = 0; i < side->shape[0]; ++i, ++row)
            for (std::size_t j = 0; j < side->shape[1]; ++j) m.v[row * c + j] = side->at(i, j);
    return m;
}

Num take(const std::vector<long>& n, const Num& a) {
    std::vector<std::size_t> ashape = a.shape;
    // A scalar stands as one element on each axis, so take 3 of the scalar 7 gives 7 0 0.
    if (ashape.empty()) ashape.assign(n.size(), 1);
    Num r;
    r.type = a.type;
    r.shape.clear();
    std::size_t total = 1;
    for (long k : n) {
        r.shape.push_back(static_cast<std::size_t>(std::labs(k)));
        total *= r.shape.back();
    }
    r.v.assign(total, 0.0);
    const std::size_t rank = r.shape.size();
    // Counts of another rank than the source give the asked shape all in fill.
    if (total == 0 || rank != ashape.size()) return r;
    // For each result index, the source index along each axis (or none: fill).
    std::vector<std::size_t> idx(rank, 0);
    for (std::size_t flat = 0; flat < total; ++flat) {
        std::size_t src = 0;
        bool inside = true;
        for (std::size_t ax = 0; ax < rank; ++ax) {
            const long len = static_cast<long>(ashape[ax]);
            long s = static_cast<long>(idx[ax]);
            // With n = -5 on an axis of 3, s is idx - 2: result positions 0 and 1 are fill, and 2
            // to 4 take source 0 to 2.
            if (n[ax] < 0) s -= std::labs(n[ax]) - len;  // counted from the end
            if (s < 0 || s >= len) { inside = false; break; }
            src = src * ashape[ax] + static_cast<std::size_t>(s);
        }
        if (inside) r.v[flat] = a.v[src];
        // idx advances like an odometer, the last axis fastest, so it stays the row-major
        // multi-index of flat.
        for (std::size_t ax = rank; ax-- > 0;) {
            if (++idx[ax] < r.shape[ax]) break;
            idx[ax] = 0;
        }
    }
    return r;
}

bool isnum(const Text& text) {
    // Only the characters are checked, not their order: empty text and "E_+" both pass.
    return text.find_first_not_of("0123456789.E_+ ") == Text::npos;
}

}  // namespace kx
