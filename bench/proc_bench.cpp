// Cost of one viewer lookup by command line, against the floor of merely
// listing the process numbers in /proc, and against the ps | grep | grep
// pipeline that the lookup used to run. A scratch directory holds one process
// that shows the map viewer's command line; each lookup must find it alone.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "platform/proc.h"
#include "platform/processes.h"

namespace fs = std::filesystem;

namespace {

const char* const kMapLine = "xv -name Kavex: I(x,y) runmap.ps -acrop -raw -ge 395x395+10+10 -poll -im -ig +2000+0";
const kx::Text kMapCall = "xv -name \"Kavex: I(x,y)\" runmap.ps -acrop -raw -ge 395x395+10+10 -poll -im -ig +2000+0";

// The scratch directory as working directory, with the viewer-like process in it.
struct Scene {
    fs::path old, dir;
    pid_t viewer = -1;
    Scene() {
        old = fs::current_path();
        char tmpl[] = "/tmp/kxprocbenchXXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        fs::current_path(dir);
        viewer = fork();
        if (viewer == 0) {
            execl("/usr/bin/sleep", kMapLine, "1000", static_cast<char*>(nullptr));
            _exit(127);
        }
        while (kx::getprocn(kMapCall).size() != 1) kx::sleep(0.01);
    }
    ~Scene() {
        kill(viewer, SIGKILL);
        waitpid(viewer, nullptr, 0);
        fs::current_path(old);
        fs::remove_all(dir);
    }
    bool found(const kx::Num& n) const { return n.size() == 1 && static_cast<pid_t>(n.v[0]) == viewer; }
};

// Floor: the process numbers listed in /proc, nothing read about them.
void BM_ListProcFloor(benchmark::State& st) {
    long n = 0;
    for (auto _ : st) {
        n = 0;
        DIR* d = opendir("/proc");
        while (const dirent* e = readdir(d))
            if (e->d_name[0] >= '1' && e->d_name[0] <= '9') ++n;
        closedir(d);
        benchmark::DoNotOptimize(n);
    }
    st.counters["processes"] = static_cast<double>(n);
    if (n == 0) st.SkipWithError("no process listed");
}
BENCHMARK(BM_ListProcFloor)->Unit(benchmark::kMicrosecond);

void BM_Getprocn(benchmark::State& st) {
    Scene s;
    bool ok = true;
    for (auto _ : st) ok = ok && s.found(kx::getprocn(kMapCall));
    if (!ok) st.SkipWithError("the viewer was not found alone");
}
BENCHMARK(BM_Getprocn)->Unit(benchmark::kMicrosecond);

// The lookup as it was: the whole process list through two greps into procn.
void BM_PsGrepPipeline(benchmark::State& st) {
    Scene s;
    const kx::Text cmd = "ps -e -ww -o pid= -o args= | grep '" + kx::lookuptext(kMapCall) + "' | grep -v grep > procn";
    const kx::Text mine = std::to_string(s.viewer) + " ";
    bool ok = true;
    for (auto _ : st) {
        kx::shell(cmd);
        // Other sessions' viewers of the same command line are listed as well.
        ok = ok && kx::readfile(kx::Text("procn")).find(mine) != kx::Text::npos;
    }
    if (!ok) st.SkipWithError("the viewer was not found");
}
BENCHMARK(BM_PsGrepPipeline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
