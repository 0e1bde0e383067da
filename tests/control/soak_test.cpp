// A long show through the loop on the fake world: a hundred small runs,
// each kept (its I(q) page and table, compressed, through the real cat and
// gzip) and logged, with the viewers' pacing passed in fake time. Open
// descriptors, child processes and memory must stay flat from run to run.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "analyse/pairscene.h"
#include "control/fastloop.h"

namespace {

using kxtest::FastLoop;

// AddressSanitizer keeps freed blocks in a quarantine of its own (up to
// 256 MB), so resident memory says nothing about growth in that build; the
// descriptors and children are checked there all the same, and leaks are
// its own report.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool MemoryMeasured = false;
#else
constexpr bool MemoryMeasured = true;
#endif

// What the process holds at one moment.
struct Held {
    int fds = 0;       // open descriptors
    int children = 0;  // child processes, ended ones not yet collected included
    long rsskb = 0;    // resident memory
};

Held held() {
    Held h;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++h.fds;
        closedir(d);
        --h.fds;  // the directory's own descriptor
    }
    const long self = long(getpid());
    if (DIR* d = opendir("/proc")) {
        while (const dirent* e = readdir(d)) {
            char* end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            if (end == e->d_name || *end) continue;
            std::ifstream st(std::string("/proc/") + e->d_name + "/stat");
            std::string line;
            std::getline(st, line);
            const std::size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            char state;
            long ppid = 0;
            rest >> state >> ppid;
            if (ppid == self && pid != self) ++h.children;
        }
        closedir(d);
    }
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) h.rsskb = std::atol(line.c_str() + 6);
    return h;
}

TEST(Soak, ManyRunsLeaveDescriptorsChildrenAndMemoryFlat) {
    struct Loop : FastLoop {
        void TestBody() override {}
    } t;
    t.SetUp();
    constexpr long First = 10001, Runs = 100, Settled = 20;
    for (long n = First; n < First + Runs; ++n) t.writerun(pairscene::sample(n));
    std::vector<Held> seen;  // as each run's map page is converted
    t.fw.status = [&](const std::string& c) {
        if (c.rfind("qtf2ps runmap", 0) != 0) return 0;
        seen.push_back(held());
        // The test's own records would grow with the run; the windows are drained.
        t.fw.events.clear(), t.fw.commands.clear(), t.fw.sleeps.clear(), t.fw.put.clear(), t.fw.lookups.clear();
        char buf[65536];
        for (int fd : t.winr)
            while (::read(fd, buf, sizeof buf) > 0) {
            }
        return 0;
    };
    t.fw.maxsleeps = 0;
    t.run("set Log on\nset IqKeepShow on\nset PsKeep = Iq\nshow " + std::to_string(First) + "-" +
          std::to_string(First + Runs - 1) + "\n");
    ASSERT_EQ(seen.size(), std::size_t(Runs));
    const Held& settled = seen[Settled];
    for (std::size_t i = Settled; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].fds, settled.fds) << "run " << i;
        EXPECT_EQ(seen[i].children, 0) << "run " << i;
    }
    const long grown = seen.back().rsskb - settled.rsskb;
    if (MemoryMeasured) {
        EXPECT_LT(grown, 2048) << "resident memory grew by " << grown << " kB from run " << Settled << " to run " << Runs;
    }
    std::printf("soak: %ld runs; descriptors %d; resident memory %ld kB at run %ld, %ld kB at the last\n", Runs,
                settled.fds, settled.rsskb, Settled, seen.back().rsskb);
    // Every run kept and logged.
    EXPECT_EQ(std::distance(kxtest::fs::directory_iterator(t.dir / "PS"), {}), Runs);
    std::ifstream log(t.dir / "log.txt");
    EXPECT_EQ(std::count(std::istreambuf_iterator<char>(log), {}, '\n'), Runs);
    t.TearDown();
}

}  // namespace
