// Reading run files: parsing the text of 64x64, 128x128 and 1024x1024 runs
// beside its floor (from_chars over the map's bytes; the cost must grow with
// the file, not faster), the two number conversions, and a whole readnumor
// with its file read and parameter page, each checked before it is timed.
// Ends with the ratios.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "gen/genrun.h"
#include "benchworld.h"
#include "ratios.h"
#include "runfile/reader.h"
#include "runfile/runfile.h"

namespace {

kx::gen::RunSpec runspec(std::size_t side) {
    kx::gen::RunSpec s;
    s.Numor = 1234;
    s.Map = kx::gen::poisson(kx::gen::isomap(side, side, 0.5, -1, 2000, side / 8.0, side / 16.0, 5), 1);
    s.Header.TotalCounts = kx::gen::total(s.Map);
    return s;
}

// The whole parse: blocks, header values and the count map, in place over the text.
void BM_parserun(benchmark::State& st) {
    const kx::gen::RunSpec s = runspec(std::size_t(st.range(0)));
    const kx::Text text = kx::gen::runfiletext(s);
    kx::RunHeader h;
    kx::Num map;
    long Pline = 1;
    if (!kx::parserun(text, h, map, Pline) || map.v != s.Map.v || map.shape != s.Map.shape) {
        st.SkipWithError("parserun does not give the map the run was made from");
        return;
    }
    for (auto _ : st) {
        bool ok = kx::parserun(text, h, map, Pline);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(map.v.data());
    }
    if (map.v != s.Map.v) st.SkipWithError("parserun gave another map while timed");
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(text.size()));
    st.counters["pixels"] = double(map.size());
}
BENCHMARK(BM_parserun)->Arg(64)->Arg(128)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The floor: std::from_chars over the count map's bytes in place, into a
// buffer made once; the header blocks (a few kB) are left out.
void BM_parserun_floor(benchmark::State& st) {
    const kx::gen::RunSpec s = runspec(std::size_t(st.range(0)));
    const kx::Text text = kx::gen::runfiletext(s);
    const std::size_t want = s.Map.size();
    // After the last I block's header line and its count line.
    const std::size_t from = text.find('\n', text.rfind(kx::Text(80, 'I') + "\n") + 81) + 1;
    std::vector<double> v;
    v.reserve(want);
    auto parse = [&] {
        v.clear();
        const char* p = text.data() + from;
        const char* const end = text.data() + text.size();
        while (v.size() < want) {
            while (p < end && (*p == ' ' || *p == '\n')) ++p;
            long x = 0;
            const auto r = std::from_chars(p, end, x);
            if (r.ec != std::errc()) break;
            v.push_back(double(x));
            p = r.ptr;
        }
    };
    parse();
    if (v != s.Map.v) {
        st.SkipWithError("the floor does not read the map the run was made from");
        return;
    }
    for (auto _ : st) {
        parse();
        benchmark::DoNotOptimize(v.data());
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_parserun_floor)->Arg(64)->Arg(128)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_charnum(benchmark::State& st) {
    const kx::gen::RunSpec s = runspec(std::size_t(st.range(0)));
    kx::Text text = kx::gen::runfiletext(s);
    text = text.substr(text.rfind(kx::Text(80, 'I')) + 162);
    for (char& c : text)
        if (c == '\n') c = ' ';
    if (kx::charnum(text).v != s.Map.v) return st.SkipWithError("charnum does not give the map's counts");
    for (auto _ : st) benchmark::DoNotOptimize(kx::charnum(text).v.data());
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_charnum)->Arg(64)->Arg(128)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_txtnum(benchmark::State& st) {
    // The run parameter block: 16 lines of 5 reals with "+" and "_" signs.
    kx::Text lines;
    for (int i = 0; i < 16; ++i) lines += "  1.50000000E002 _2.50000000E_03  6.00000000E003  0.0E000  7.0E003\n";
    const kx::Num v = kx::txtnum(lines);
    if (v.size() != 80 || v.v[0] != 150 || v.v[1] != -2.5e-3 || v.v[79] != 7000)
        return st.SkipWithError("txtnum does not read the 80 signed reals");
    for (auto _ : st) benchmark::DoNotOptimize(kx::txtnum(lines).v.data());
}
BENCHMARK(BM_txtnum)->Unit(benchmark::kMicrosecond);

// The whole read as a show does it: the file, the parse and the parameter page
// (two sed runs) in a scratch working directory.
void BM_readnumor(benchmark::State& st) {
    auto old = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "kxbenchXXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        st.SkipWithError("no scratch directory");
        return;
    }
    std::filesystem::path dir = tmpl;
    for (const char* f : {"paramtbl.qtf", "z38ed.ref", "psescape.sed"})
        std::filesystem::copy_file(std::filesystem::path(KX_SOURCE_DIR) / "installation/work" / f, dir / f);
    kx::gen::RunSpec s;
    s.Numor = 1234;
    s.Map = kx::gen::counts(kx::gen::flatmap(std::size_t(st.range(0)), std::size_t(st.range(0)), 3));
    kx::gen::writerun(dir.string(), s);
    std::filesystem::current_path(dir);
    kx::CurrentRun run;
    run.Numor = 1234;
    const kx::World& real = kxbench::realworld();
    kx::readnumor(run, 0, dir.string(), real);
    const bool read = run.RunMap && run.RunMap->v == s.Map.v;
    for (auto _ : st) {
        if (!read) break;
        kx::readnumor(run, 0, dir.string(), real);
        benchmark::DoNotOptimize(run.RunMap->v.data());
    }
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
    if (!read) st.SkipWithError("readnumor does not give the run's map");
}
BENCHMARK(BM_readnumor)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return kxbench::runbenchmarks(argc, argv); }
