// The whole map page text of 128x128 and 1024x1024 maps, made in buffers kept
// from page to page as the show loop keeps them, beside its floor: the log
// scale, the colours and the hexadecimal digits written into one buffer made
// once, through a table of the counts' colours when there are fewer counts
// than pixels, each pixel stored as one word. And the kept I(q) table text
// beside a plain snprintf loop. Each is checked before it is timed: the page
// against the colours and image text of mapcolours and psimage, the floor's
// data against the page's.
#include <algorithm>
#include <cstdio>
#include <string>

#include "floors.h"
#include "pages/keep.h"
#include "pages/mappic.h"
#include "ratios.h"

namespace {

// Counts 0 .. 49999 spread over the map.
kx::Num countmap(std::size_t n) {
    std::vector<double> v(n * n);
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<double>((k * 7919) % 50000);
    return kx::Num::matrix(n, n, std::move(v), kx::Elt::Int);
}

kx::CurrentRun run815() {
    kx::CurrentRun run;
    run.Numor = 815;
    return run;
}

// The page as its two steps make it: mapcolours, the rows reversed, psimage.
std::string stepbystep(const kx::Num& map, const kx::CurrentRun& run) {
    kx::Num rgb = kx::mapcolours(map);
    kx::Num rev = rgb;
    const std::size_t BR = rgb.shape[0], row = rgb.shape[1] * 3;
    for (std::size_t i = 0; i < BR; ++i)
        std::copy_n(rgb.v.begin() + (BR - 1 - i) * row, row, rev.v.begin() + i * row);
    return "gs " + kx::psimage(rev) + "\ngr \n256 256 0 pC PC \n2700 1750 moveto gsRot270 [(" +
           std::to_string(*run.Numor) + ")] [FSl][Fhr][[0 0]]  rShow  gr\n";
}

// Where the data lines of a page begin: after "gs " and the four header lines.
std::size_t datastart(const std::string& page) {
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) at = page.find('\n', at) + 1;
    return at;
}

void BM_mappage(benchmark::State& st) {
    const kx::Num map = countmap(std::size_t(st.range(0)));
    const kx::CurrentRun run = run815();
    kx::MapPicBuffers b;
    if (kx::mappage(b, "R", map, run) != stepbystep(map, run))
        return st.SkipWithError("the page is not that of mapcolours and psimage");
    for (auto _ : st) benchmark::DoNotOptimize(kx::mappage(b, "R", map, run).data());
    st.SetItemsProcessed(st.iterations() * static_cast<long>(map.size()));
}

void BM_mappage_floor(benchmark::State& st) {
    const std::size_t n = std::size_t(st.range(0));
    const kx::Num map = countmap(n);
    std::vector<char> out((n + 4) * (n + 4) / 12 * 73 + 73);
    std::vector<std::uint64_t> table;
    const std::string page = kx::mappage("R", map, run815());
    const std::size_t from = datastart(page);
    const std::size_t got = kxbench::mappagefloor(map.v.data(), n, n, table, out.data());
    if (page.compare(from, got, out.data(), got) != 0 || page.compare(from + got, 5, "\ngr \n") != 0)
        return st.SkipWithError("the floor's data are not the page's");
    for (auto _ : st) benchmark::DoNotOptimize(kxbench::mappagefloor(map.v.data(), n, n, table, out.data()));
    st.SetItemsProcessed(st.iterations() * static_cast<long>(map.size()));
}

kx::Num iqcurve(std::size_t n) {
    std::vector<double> v(2 * n);
    for (std::size_t i = 0; i < n; ++i) v[2 * i] = 0.001 * (i + 1), v[2 * i + 1] = 1e4 / (i + 1);
    return kx::Num::matrix(n, 2, std::move(v));
}

// Two %15.7g fields and a line feed per row, into a buffer made once.
std::size_t iqtablefloor(const kx::Num& iq, std::vector<char>& out) {
    char* p = out.data();
    for (std::size_t i = 0; i < iq.rows(); ++i) p += std::snprintf(p, 32, "%15.7g%15.7g\n", iq.at(i, 0), iq.at(i, 1));
    return std::size_t(p - out.data());
}

void BM_iqtable(benchmark::State& st) {
    const kx::Num iq = iqcurve(std::size_t(st.range(0)));
    std::vector<char> out(32 * iq.rows() + 1);
    const std::size_t got = iqtablefloor(iq, out);
    if (kx::iqtable(iq) != std::string(out.data(), got)) return st.SkipWithError("the table is not %15.7g fields");
    for (auto _ : st) benchmark::DoNotOptimize(kx::iqtable(iq));
}

void BM_iqtable_floor(benchmark::State& st) {
    const kx::Num iq = iqcurve(std::size_t(st.range(0)));
    std::vector<char> out(32 * iq.rows() + 1);
    for (auto _ : st) benchmark::DoNotOptimize(iqtablefloor(iq, out));
}

}  // namespace

BENCHMARK(BM_mappage)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mappage_floor)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_iqtable)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_iqtable_floor)->Arg(300)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return kxbench::runbenchmarks(argc, argv); }
