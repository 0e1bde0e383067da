// The radial average with its q scale (300 bins, a mask map, a new beam centre
// every iteration so that nothing of the last centre can be reused) beside
// its floor, a direct histogram with single-precision distances and 32-bit
// counts, for maps of 128x128, 512x512 and 1024x1024. The work is checked
// against the tests' independent ring average, the floor bin by bin against
// the work's histogram, before they are timed.
#include <cfloat>
#include <cmath>
#include <string>

#include "floors.h"
#include "gen/genrun.h"
#include "ratios.h"
#include "reduce/geometry.h"
#include "reduce/radial.h"
#include "lib/ringref.h"

namespace {

constexpr double PixelSize = 7.5;
constexpr int Bins = 300;

struct Case {
    std::size_t n;
    kx::Num map, mask;
    std::vector<double> counts;
    std::vector<int> keep;
};

// A run's counts, and its mask: the beam-stop rectangle and every 37th pixel left out.
Case makecase(std::size_t n) {
    Case c;
    c.n = n;
    c.map = kx::gen::counts(kx::gen::poisson(kx::gen::isomap(n, n, 3.2, -1.7, 500, n / 12.0, n / 30.0, 10), 11));
    c.mask = kx::rectmask({24, -12.75, PixelSize, double(n / 20), double(n / 16)}, {n, n});
    for (std::size_t k = 0; k < c.mask.size(); k += 37) c.mask.v[k] = 0;
    c.counts = c.map.v;
    c.keep.assign(c.mask.v.begin(), c.mask.v.end());
    return c;
}

// The centre (mm) of iteration k: a new one every time, all on the detector.
std::array<double, 2> centre(std::size_t n, long k) {
    const double r = 0.2 * double(n) * PixelSize;
    return {r * std::sin(0.37 * double(k)) + 0.01 * double(k % 97), r * std::cos(0.23 * double(k)) - 0.013 * double(k % 89)};
}

// A curve (rows x, y) against another, rows and values; empty when they agree.
std::string mismatch(const std::vector<double>& xy, const std::vector<double>& ref) {
    if (xy.size() != ref.size()) return "rows " + std::to_string(xy.size() / 2) + " instead of " + std::to_string(ref.size() / 2);
    for (std::size_t k = 0; k < ref.size(); ++k)
        if (std::fabs(xy[k] - ref[k]) > 1e-12 * std::fabs(ref[k])) return "row " + std::to_string(k / 2) + " differs";
    return "";
}

// The tests' ring average as a curve.
std::vector<double> reference(const Case& c, std::array<double, 2> ctr) {
    std::vector<double> xy;
    for (const ringref::Row& row : ringref::average(c.counts, int(c.n), int(c.n), ctr[0], ctr[1], PixelSize, Bins, c.keep))
        xy.push_back(row.r), xy.push_back(row.y);
    return xy;
}

void BM_radial(benchmark::State& st) {
    const Case c = makecase(std::size_t(st.range(0)));
    {
        const auto ctr = centre(c.n, 12345);
        const kx::RadialAverage r = kx::radial(Bins, ctr, c.map, c.mask, PixelSize);
        const std::string bad = r.Curve ? mismatch(r.Curve->v, reference(c, ctr)) : "no curve";
        if (!bad.empty()) return st.SkipWithError(("radial disagrees with the ring average: " + bad).c_str());
    }
    long k = 0;
    for (auto _ : st) {
        const kx::RadialAverage r = kx::radial(Bins, centre(c.n, k++), c.map, c.mask, PixelSize);
        auto q = kx::qscale({6, 10}, *r.Curve, PixelSize);
        benchmark::DoNotOptimize(q);
    }
    st.SetItemsProcessed(st.iterations() * long(c.n * c.n));
}

// The work's histogram, in double precision: per bin the sums of distance and
// value and the count, the bin of a pixel floor(bins * (d / hi)). Per edge k
// (between bins k - 1 and k) the same sums, of absolute values, over the
// pixels that lie within a thousandth of a bin of it: single-precision
// distances may put those on either side.
struct Histogram {
    std::vector<double> r, y, n;
    std::vector<double> edger, edgey, edgen;
};

Histogram histogram(const Case& c, std::array<double, 2> ctr) {
    const std::size_t n = c.n;
    const kx::CentrePixelSize cps{ctr[0], ctr[1], PixelSize};
    const double hi = kx::farthestpixel(cps, {n, n});
    const auto [X, Y] = kx::centrepixels(cps);
    Histogram h;
    for (auto* v : {&h.r, &h.y, &h.n, &h.edger, &h.edgey, &h.edgen}) v->assign(Bins + 1, 0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t k = i * n + j;
            if (c.keep[k] == 0) continue;
            const double d = kx::pixeldist(kx::pixelx(j + 1, n) - X, kx::pixely(i + 1, n) - Y);
            const double at = kx::binvalue(Bins, 0, hi, d);
            const auto b = std::size_t(at), edge = std::size_t(std::lround(at));
            h.r[b] += d, h.y[b] += c.counts[k], h.n[b] += 1;
            if (std::fabs(at - double(edge)) < 1e-3)
                h.edger[edge] += d, h.edgey[edge] += std::fabs(c.counts[k]), h.edgen[edge] += 1;
        }
    return h;
}

// The floor against the work's histogram, bin by bin: counts and value sums
// equal up to the pixels at the bin's two edges, distance sums also up to the
// rounding of single-precision distances (4 units in the last place of the
// largest distance a pixel). Empty when they agree.
std::string floormismatch(const kxbench::Rings& s, const Histogram& h, double hi) {
    if (s.n.size() != h.n.size()) return std::to_string(s.n.size()) + " bins instead of " + std::to_string(h.n.size());
    double total = 0, exact = 0;
    for (std::size_t b = 0; b < h.n.size(); ++b) {
        auto loose = [&](const std::vector<double>& e) { return e[b] + (b + 1 < e.size() ? e[b + 1] : 0); };
        const double n = s.n[b], rounding = (n + loose(h.edgen)) * 4 * FLT_EPSILON * hi;
        if (std::fabs(n - h.n[b]) > loose(h.edgen) || std::fabs(s.y[b] - h.y[b]) > loose(h.edgey) ||
            std::fabs(s.r[b] - h.r[b]) > loose(h.edger) + rounding)
            return "bin " + std::to_string(b) + ": " + std::to_string(s.n[b]) + " pixels instead of " +
                   std::to_string(long(h.n[b])) + ", or other sums";
        total += n, exact += h.n[b];
    }
    if (total != exact) return std::to_string(long(total)) + " pixels instead of " + std::to_string(long(exact));
    return "";
}

void BM_radial_floor(benchmark::State& st) {
    const Case c = makecase(std::size_t(st.range(0)));
    kxbench::Rings s;
    auto floor = [&](std::array<double, 2> ctr) {
        kxbench::radialfloor(c.map.v.data(), c.mask.v.data(), c.n, c.n, ctr[0] / PixelSize, ctr[1] / PixelSize, Bins, s);
    };
    {
        // The histogram is the work's (its bin means, smoothed, are radial's
        // curve), and the floor's agrees with it.
        const auto ctr = centre(c.n, 12345);
        const Histogram h = histogram(c, ctr);
        std::vector<double> xy;
        for (std::size_t b = 0; b < h.n.size(); ++b)
            if (h.n[b] > 0) xy.push_back(h.r[b] / h.n[b]), xy.push_back(h.y[b] / h.n[b]);
        const std::size_t rows = xy.size() / 2;
        const kx::RadialAverage work = kx::radial(Bins, ctr, c.map, c.mask, PixelSize);
        const std::string bad = work.Curve ? mismatch(kx::smooth(kx::Num::matrix(rows, 2, std::move(xy))).v, work.Curve->v)
                                           : "no curve";
        if (!bad.empty()) return st.SkipWithError(("the histogram is not radial's: " + bad).c_str());
        floor(ctr);
        const std::string off = floormismatch(s, h, kx::farthestpixel({ctr[0], ctr[1], PixelSize}, {c.n, c.n}));
        if (!off.empty()) return st.SkipWithError(("the floor disagrees with the histogram: " + off).c_str());
    }
    long k = 0;
    for (auto _ : st) {
        floor(centre(c.n, k++));
        benchmark::DoNotOptimize(s.y.data());
    }
    st.SetItemsProcessed(st.iterations() * long(c.n * c.n));
}

}  // namespace

BENCHMARK(BM_radial)->Arg(128)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_radial_floor)->Arg(128)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return kxbench::runbenchmarks(argc, argv); }
