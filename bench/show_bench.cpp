// One whole shown run of a 128x128 and a 1024x1024 map as the command loop does
// it (the run step: footer, read with its parameter page through sed, radial
// average, the three pages converted by the real qtf2ps of the build, the
// viewer lookups, keeping and the log line), in a scratch session with quiet
// stand-in viewers, without the viewers' pacing. Its cost is the CPU time of
// this process and of its children (counter cpu_ms). Its floor is the plain
// work of the same run: the file read and scanned with from_chars, the floors
// of the radial average and of the map page, and the outside commands whose
// texts are fixed (the two sed runs, cat and qtf2ps of the pages, cat of the
// kept pages), without the lookups; it is checked once before it is timed.
// Beside the CPU each reports the minor page faults of this process per run
// (counter minflt), where kavex's run step works.
//
// The program runs itself in a PID and mount namespace of its own, so that
// the lookups find only the viewers it started.
#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "benchworld.h"
#include "control/runs.h"
#include "control/state.h"
#include "floors.h"
#include "gen/genrun.h"
#include "lib/ringref.h"
#include "pages/mappic.h"
#include "pages/viewers.h"
#include "platform/files.h"
#include "platform/proc.h"
#include "platform/processes.h"
#include "ratios.h"
#include "reduce/radial.h"

namespace fs = std::filesystem;

namespace {

constexpr long Numor = 1002;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A scratch session for one map size: work/ (the working directory) and data/
// (the run file).
struct Session {
    std::size_t n;
    fs::path dir;
    kx::gen::RunSpec spec;
    std::unique_ptr<kx::Kavex> k = std::make_unique<kx::Kavex>(kxbench::realworld());
    std::string failed;

    explicit Session(std::size_t side) : n(side) {
        char tmpl[] = "/tmp/kxbenchshowXXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("no scratch directory");
        dir = tmpl;
        for (const char* d : {"work/RadialShow", "work/PS", "data"}) fs::create_directories(dir / d);
        for (auto& e : fs::directory_iterator(fs::path(KX_SOURCE_DIR) / "installation/work"))
            if (e.is_regular_file()) fs::copy_file(e.path(), dir / "work" / e.path().filename());

        spec.Numor = Numor;
        spec.Header.BeamStop = {10, 2};
        spec.Header.Dtr = 5;
        spec.Header.Lambda = 6;
        spec.Header.Det = 10;
        spec.Map = kx::gen::counts(kx::gen::poisson(kx::gen::isomap(n, n, 0.667, 0.267, 500, n / 12.0, n / 30.0, 10), 5));
        spec.Header.TotalCounts = kx::gen::total(spec.Map);
        kx::gen::writerun((dir / "data").string(), spec);

        kx::Kavex& K = *k;
        K.Setup.Path = (dir / "data").string() + "/";
        K.Setup.BGPath = K.Setup.Path;
        K.Setup.PixelSize = 7.5;
        // As scripts/run.sh shows its runs: logged, every page and the table kept, nothing compressed.
        for (const char* line : {"Verbose = 0", "Log on", "Follow off", "Print off", "Pause off", "IqKeepShow on",
                                 "IqKeepAnalyse on", "PsKeep = All", "PsType = qtf", "Compress off"})
            kx::tbl(K.Tbl, 0, kx::Text(line), kxbench::realworld());
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        K.Loop.Windows.FdCpet.fd = K.Loop.Windows.FdCprt.fd = K.Loop.Windows.FdCNut.fd = null;
    }
    ~Session() {
        fs::current_path("/");
        fs::remove_all(dir);
    }

    // One run step of show, the pacing left out.
    void show() {
        kx::Kavex& K = *k;
        K.Xv.DelayXV = 0;
        K.Loop.Runs.Numors = {Numor};
        K.Loop.Runs.Showing = true;
        kx::runstep(K);
    }

    // The first run (which starts the viewers), checked: its I(q) against the
    // ring average on the q scale, its map page against mapcolours and
    // psimage, the viewers found, the kept files and the log line there.
    void firstrun() {
        fs::current_path(dir / "work");
        kx::writefile("log.txt", "");
        show();
        kx::Kavex& K = *k;
        const fs::path w = dir / "work";
        if (!K.Run.Iq) return void(failed = "the run was not shown");
        const std::array<double, 2> centre{10.0 - 5, 2};
        const auto ref = ringref::average(spec.Map.v, int(n), int(n), centre[0], centre[1], 7.5, 300);
        const kx::Num& iq = *K.Run.Iq;
        if (iq.rows() != ref.size()) return void(failed = "I(q) has other rows than the ring average");
        for (std::size_t r = 0; r < ref.size(); ++r)
            if (std::fabs(iq.at(r, 0) - ringref::q(ref[r].r, 6, 10, 7.5)) > 1e-12 * iq.at(r, 0) ||
                std::fabs(iq.at(r, 1) - ref[r].y) > 1e-12 * ref[r].y)
                return void(failed = "I(q) differs from the ring average");
        kx::MapPicBuffers b;
        if (slurp(w / "runmap.qtf") != kx::mappage(b, "R", spec.Map, K.Run)) failed = "runmap.qtf is not the map page";
        for (const kx::PageRow& p : kx::kPages)
            if (kx::getprocn(kx::xvlookup(p.slot)).empty()) failed = "a viewer is not running after the first run";
        for (const char* f : {"runmap.ps", "param.ps", "radial.ps", "PS/m001002.qtf", "PS/p001002.qtf", "PS/q001002.qtf",
                              "RadialShow/q001002.qi"})
            if (!fs::exists(w / f) || fs::file_size(w / f) == 0) failed = std::string(f) + " was not made";
        if (slurp(w / "log.txt").find("Shown: 1002") == std::string::npos) failed = "no log line";
    }
};

// The CPU of an iteration, this process and its children, and the minor page
// faults of this process (where kavex's own run step works), into counters.
class CpuMeter {
public:
    void start() {
        t0_ = kxbench::cputimes();
        f0_ = minflt();
    }
    void stop() {
        const auto t = kxbench::cputimes();
        self_ += t.self - t0_.self;
        children_ += t.children - t0_.children;
        faults_ += minflt() - f0_;
    }
    void report(benchmark::State& st) const {
        const double it = double(st.iterations());
        st.counters["cpu_ms"] = 1e3 * (self_ + children_) / it;
        st.counters["self_ms"] = 1e3 * self_ / it;
        st.counters["children_ms"] = 1e3 * children_ / it;
        st.counters["minflt"] = double(faults_) / it;
    }

private:
    static long minflt() {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_minflt;
    }
    kxbench::CpuTimes t0_;
    long f0_ = 0, faults_ = 0;
    double self_ = 0, children_ = 0;
};

void BM_show(benchmark::State& st, Session* s) {
    if (!s->failed.empty()) return st.SkipWithError(s->failed.c_str());
    fs::current_path(s->dir / "work");
    const auto viewers = s->k->Xv.ShProcN;  // a start would change a slot
    CpuMeter cpu;
    for (auto _ : st) {
        cpu.start();
        s->show();
        cpu.stop();
    }
    if (s->k->Xv.ShProcN != viewers) return st.SkipWithError("a viewer was started again while timed");
    cpu.report(st);
}

void BM_show_floor(benchmark::State& st, Session* s) {
    if (!s->failed.empty()) return st.SkipWithError(s->failed.c_str());
    fs::current_path(s->dir / "work");
    const std::size_t n = s->n;
    const std::string file = (s->dir / "data/001002").string();
    std::vector<char> text(fs::file_size(file));
    std::vector<double> map(n * n);
    std::vector<char> page((n + 4) * (n + 4) / 12 * 73 + 73);
    std::vector<std::uint64_t> colours;
    kxbench::Rings rings;
    std::size_t bytes = 0;
    auto run = [&] {
        const int fd = ::open(file.c_str(), O_RDONLY);
        const ssize_t got = ::read(fd, text.data(), text.size());
        ::close(fd);
        // The map block's header is the file's last line of I, and the map
        // holds no letter: its numbers begin after that line and the count line.
        const char* const end = text.data() + (got > 0 ? got : 0);
        const void* lastI = memrchr(text.data(), 'I', std::size_t(end - text.data()));
        const char* p = lastI ? static_cast<const char*>(lastI) + 2 + 81 : end;
        for (double& v : map) {
            while (p < end && (*p == ' ' || *p == '\n')) ++p;
            long x = 0;
            p = std::from_chars(p, end, x).ptr;
            v = double(x);
        }
        kx::shell("sed -f psescape.sed replace.txt > replaced.txt");
        kx::shell("sed -f param.sed paramtbl.qtf > param1.qtf");
        kxbench::radialfloor(map.data(), nullptr, n, n, 5 / 7.5, 2 / 7.5, 300, rings);
        bytes = kxbench::mappagefloor(map.data(), n, n, colours, page.data());
        kx::writefile("runmap.qtf", kx::Text(page.data(), bytes));
        kx::shell("qtf2ps runmap.qtf > runmap.ps");
        kx::shell("cat param1.qtf paramfoot.qtf > param.qtf");
        kx::shell("qtf2ps param.qtf > param.ps");
        kx::shell("qtf2ps radial.qtf > radial.ps");
        for (const char* c : {"cat runmap.qtf > PS/m001002.qtf", "cat param.qtf > PS/p001002.qtf",
                              "cat radial.qtf > PS/q001002.qtf"})
            kx::shell(c);
    };
    {
        // Once untimed: the run's map read, every pixel in a ring, the map
        // page's data lines.
        run();
        if (map != s->spec.Map.v) return st.SkipWithError("the floor did not read the run's map");
        std::uint64_t ringed = 0;
        for (std::uint32_t k : rings.n) ringed += k;
        if (ringed != n * n) return st.SkipWithError("the floor's rings do not hold every pixel");
        kx::MapPicBuffers b;
        const kx::Text& work = kx::mappage(b, "R", s->spec.Map, s->k->Run);
        std::size_t from = 0;
        for (int i = 0; i < 4; ++i) from = work.find('\n', from) + 1;
        if (work.compare(from, bytes, page.data(), bytes) != 0 || work.compare(from + bytes, 5, "\ngr \n") != 0)
            return st.SkipWithError("the floor's map page data are not the page's");
    }
    CpuMeter cpu;
    for (auto _ : st) {
        cpu.start();
        run();
        cpu.stop();
    }
    cpu.report(st);
}

// Runs itself again as the first process of a PID and mount namespace of its own.
void ownnamespace(char** argv) {
    if (getpid() == 1) return;
    std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>("-pf"), const_cast<char*>("--mount-proc")};
    static std::string self = fs::read_symlink("/proc/self/exe").string();
    args.push_back(self.data());
    for (char** a = argv + 1; *a; ++a) args.push_back(*a);
    args.push_back(nullptr);
    execvp("unshare", args.data());
    std::perror("bench_show: unshare (it needs to run in a PID namespace of its own)");
    std::exit(1);
}

}  // namespace

// The stand-in viewer, first on PATH: it only waits, so that the lookups find
// it by its command line. The viewers the first run starts serve every session.
struct StandIns {
    fs::path dir;
    StandIns() {
        char tmpl[] = "/tmp/kxbenchbinXXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("no scratch directory");
        dir = tmpl;
        std::ofstream(dir / "xv") << "#!/bin/sh\nwhile :; do sleep 3600; done\n";
        fs::permissions(dir / "xv", fs::perms::owner_all);
        const std::string path = dir.string() + ":" KAVEX_BIN_DIR ":" + std::getenv("PATH");
        setenv("PATH", path.c_str(), 1);
    }
    ~StandIns() { fs::remove_all(dir); }
};

int main(int argc, char** argv) {
    ownnamespace(argv);
    StandIns bin;
    std::vector<std::unique_ptr<Session>> sessions;
    for (std::size_t n : {128, 1024}) {
        sessions.push_back(std::make_unique<Session>(n));
        Session* s = sessions.back().get();
        s->firstrun();
        if (!s->failed.empty()) std::fprintf(stderr, "bench_show %zu: %s\n", n, s->failed.c_str());
        const std::string arg = "/" + std::to_string(n);
        benchmark::RegisterBenchmark(("BM_show" + arg).c_str(), BM_show, s)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("BM_show_floor" + arg).c_str(), BM_show_floor, s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return kxbench::runbenchmarks(argc, argv);
}
