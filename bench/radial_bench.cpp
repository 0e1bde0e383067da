// Cost of the radial average (distances, stable sort, rebinning, smoothing) and
// the q scale for square maps from 128 x 128 to 1024 x 1024 pixels.
#include <benchmark/benchmark.h>

#include "gen/genrun.h"
#include "reduce/radial.h"

namespace {

void BM_Radial(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const kx::Num map = kx::gen::counts(
        kx::gen::poisson(kx::gen::isomap(n, n, 3.2, -1.7, 500, n / 12.0, n / 30.0, 10), 11));
    const kx::Num mask = kx::Num::scalar(1);
    for (auto _ : state) {
        auto r = kx::radial(300, {24.0, -12.75}, map, mask, 7.5);
        auto q = kx::qscale({6, 10}, *r, 7.5);
        benchmark::DoNotOptimize(q);
    }
    state.SetComplexityN(static_cast<long>(n * n));
    state.SetItemsProcessed(static_cast<long>(state.iterations() * n * n));
}

}  // namespace

BENCHMARK(BM_Radial)->RangeMultiplier(2)->Range(128, 1024)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
BENCHMARK_MAIN();
