// The radial average with its q scale (300 bins, a mask map, a new beam centre
// every iteration so that nothing of the last centre can be reused) beside
// its floor, the plain one-pass loop distance -> bin -> sums and counts, for
// maps of 128x128, 512x512 and 1024x1024. Both are checked against the
// tests' independent ring average before they are timed.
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

// The curve against the ring average, rows and values; empty when they agree.
std::string mismatch(const std::vector<double>& xy, const std::vector<ringref::Row>& ref) {
    if (xy.size() != 2 * ref.size()) return "rows " + std::to_string(xy.size() / 2) + " instead of " + std::to_string(ref.size());
    for (std::size_t k = 0; k < ref.size(); ++k)
        if (std::fabs(xy[2 * k] - ref[k].r) > 1e-12 * ref[k].r || std::fabs(xy[2 * k + 1] - ref[k].y) > 1e-12 * std::fabs(ref[k].y))
            return "row " + std::to_string(k) + " differs";
    return "";
}

std::vector<ringref::Row> reference(const Case& c, std::array<double, 2> ctr) {
    return ringref::average(c.counts, int(c.n), int(c.n), ctr[0], ctr[1], PixelSize, Bins, c.keep);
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

void BM_radial_floor(benchmark::State& st) {
    const Case c = makecase(std::size_t(st.range(0)));
    kxbench::Rings s;
    auto floor = [&](std::array<double, 2> ctr) {
        kxbench::radialfloor(c.map.v.data(), c.mask.v.data(), c.n, c.n, ctr[0] / PixelSize, ctr[1] / PixelSize, Bins, s);
    };
    {
        // Its bin means, smoothed, against the ring average.
        const auto ctr = centre(c.n, 12345);
        floor(ctr);
        std::vector<double> xy;
        for (std::size_t b = 0; b < s.n.size(); ++b)
            if (s.n[b] > 0) xy.push_back(s.r[b] / s.n[b]), xy.push_back(s.y[b] / s.n[b]);
        const std::size_t rows = xy.size() / 2;
        const std::string bad = mismatch(kx::smooth(kx::Num::matrix(rows, 2, std::move(xy))).v, reference(c, ctr));
        if (!bad.empty()) return st.SkipWithError(("the floor disagrees with the ring average: " + bad).c_str());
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
