// The map picture page (colour scale, colour-image text) for detector maps of
// 128x128 to 1024x1024 pixels, and the kept I(q) table text.
#include <benchmark/benchmark.h>

#include "pages/keep.h"
#include "pages/mappic.h"

namespace {

kx::Num countmap(std::size_t n) {
    std::vector<double> v(n * n);
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<double>((k * 7919) % 50000);
    return kx::Num::matrix(n, n, std::move(v), kx::Elt::Int);
}

void BM_MapPage(benchmark::State& st) {
    const kx::Num map = countmap(static_cast<std::size_t>(st.range(0)));
    kx::CurrentRun run;
    run.Numor = 815;
    for (auto _ : st) benchmark::DoNotOptimize(kx::mappage("R", map, run));
    st.SetItemsProcessed(st.iterations() * static_cast<long>(map.size()));
}
BENCHMARK(BM_MapPage)->Arg(128)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_IqTable(benchmark::State& st) {
    const std::size_t n = static_cast<std::size_t>(st.range(0));
    std::vector<double> v(2 * n);
    for (std::size_t i = 0; i < n; ++i) v[2 * i] = 0.001 * (i + 1), v[2 * i + 1] = 1e4 / (i + 1);
    const kx::Num iq = kx::Num::matrix(n, 2, std::move(v));
    for (auto _ : st) benchmark::DoNotOptimize(kx::iqtable(iq));
}
BENCHMARK(BM_IqTable)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
