// Cost of one shown run: reading the run file (with its parameter page), the
// radial average and q scale, the three page texts and the kept I(q) table,
// for 128 x 128 to 1024 x 1024 maps. The viewers' pacing sleeps and the outside
// page converter are left out (the shell commands naming qtf2ps are skipped).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "gen/genrun.h"
#include "pages/graph.h"
#include "params/vartbl.h"
#include "reduce/show.h"
#include "util/sys.h"

namespace fs = std::filesystem;

namespace {

void BM_ShowRun(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const fs::path old = fs::current_path();
    char tmpl[] = "/tmp/kxbenchXXXXXX";
    if (!mkdtemp(tmpl)) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const fs::path dir = tmpl;
    for (auto& e : fs::directory_iterator(fs::path(KX_SOURCE_DIR) / "installation/work"))
        if (e.is_regular_file()) fs::copy_file(e.path(), dir / e.path().filename());
    fs::create_directories(dir / "RadialShow");
    fs::current_path(dir);
    kx::writefile("paramfoot.qtf", "1043 978 moveto gsRot270 [(           Raw Data)][FSm][Fhb][[0 0]] lShow gr\n");

    kx::gen::RunSpec r;
    r.Numor = 1002;
    r.Header.BeamStop = {10, 2};
    r.Header.Dtr = 5;
    r.Map = kx::gen::counts(kx::gen::poisson(kx::gen::isomap(n, n, 0.667, 0.267, 500, n / 12.0, n / 30.0, 10), 5));
    kx::gen::writerun(dir.string(), r);

    kx::CurrentRun run;
    kx::XvState xv;
    kx::PsGrState gr;
    kx::VarTbl t;
    kx::InstrSetup setup;
    kx::tbl(t, 0, kx::Text("IqKeepShow on\nCompress off\n"));
    kx::ShowState s{run, xv, gr, t, setup, 0};
    s.env.clock = [] { return 0.0; };
    s.env.sleep = [](double) {};
    s.env.getprocn = [](const kx::Text&) { return std::vector<long>{1}; };
    s.env.shell = [](const kx::Text& c) { return c.rfind("qtf2ps", 0) == 0 ? 0 : kx::shell(c); };
    const kx::Num one = kx::Num::vector({1002}, kx::Elt::Int);
    for (auto _ : state) benchmark::DoNotOptimize(kx::shownumors(s, dir.string(), one));
    state.SetComplexityN(static_cast<long>(n * n));

    fs::current_path(old);
    fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_ShowRun)->RangeMultiplier(2)->Range(128, 1024)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
BENCHMARK_MAIN();
