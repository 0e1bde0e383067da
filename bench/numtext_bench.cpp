// Number text of whole maps (as map files are written and read), table text, and pipe.
#include <benchmark/benchmark.h>

#include "benchworld.h"
#include "params/vartbl.h"
#include "platform/processes.h"
#include "util/numtext.h"
#include "util/text.h"

using namespace kx;

namespace {

// A square n x n map whose Real elements cycle through 0.000 to 9.972 in steps of 0.001 and whose
// Int elements cycle through 0 to 996; element 10000, for example, is 0.027 or 30.
Num map(std::size_t n, Elt type) {
    std::vector<double> v(n * n);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = type == Elt::Real ? 0.001 * static_cast<double>(i % 9973) : static_cast<double>(i % 997);
    return Num::matrix(n, n, std::move(v), type);
}

void BM_FormatMap(benchmark::State& st) {
    // range(1) picks the element type, 0 for Int and anything else for Real, so the 1024 case is
    // integers only.
    const Num m = map(static_cast<std::size_t>(st.range(0)), st.range(1) ? Elt::Real : Elt::Int);
    for (auto _ : st) benchmark::DoNotOptimize(formatrows(m));
    st.SetItemsProcessed(st.iterations() * static_cast<long>(m.size()));
}
BENCHMARK(BM_FormatMap)->Args({128, 0})->Args({128, 1})->Args({1024, 0});

void BM_ExecuteMap(benchmark::State& st) {
    const Num m = map(static_cast<std::size_t>(st.range(0)), st.range(1) ? Elt::Real : Elt::Int);
    const CharMat rows = formatrows(m);  // a map file is read line by line
    for (auto _ : st)
        for (const Text& r : rows.rows) benchmark::DoNotOptimize(execute(r));
    // Throughput counts every row at the full column width of the formatted block.
    st.SetBytesProcessed(st.iterations() * static_cast<long>(rows.rows.size() * rows.cols));
}
BENCHMARK(BM_ExecuteMap)->Args({128, 0})->Args({128, 1})->Args({1024, 0});

void BM_TableText(benchmark::State& st) {
    Text text = "| a table of many items\n";
    for (int i = 0; i < st.range(0); ++i) text += "Item" + std::to_string(i) + " = " + std::to_string(i) + " 2 3 | comment\n";
    const kx::World& real = kxbench::realworld();
    for (auto _ : st) {
        // A fresh table each iteration, so every pass parses the whole text into an empty one.
        VarTbl t;
        tbl(t, 0, text, real);
        benchmark::DoNotOptimize(tblfile(t));
    }
}
BENCHMARK(BM_TableText)->Arg(20)->Arg(500);

void BM_PipeCat(benchmark::State& st) {
    const Text in(static_cast<std::size_t>(st.range(0)), 'x');
    for (auto _ : st) benchmark::DoNotOptimize(kx::pipe("cat", in));
    // Bytes processed counts the input only, not the output that comes back.
    st.SetBytesProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_PipeCat)->Arg(1)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
