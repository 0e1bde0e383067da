// Run "files" that are no run file, through the real kavex: a FIFO, a symbolic
// link to /dev/zero, a folder, a 2 GB sparse file and a file without read
// permission, between two good runs in one show list. Each is refused with its
// own reason and nothing waits on it or reads it whole: both good runs are
// shown, kavex's peak memory stays under 100 MB and the session quits by
// itself. kavex runs in its own PID and mount namespace (the scratch raw-data
// directory bound over the configured one), under Xvfb, as root without the
// capabilities that let root read any file, so that the permission holds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "gen/genrun.h"
#include "lib/scratch.h"
#include "lib/shell.h"
#include "lib/workdir.h"

namespace fs = std::filesystem;

namespace {

using kxtest::slurp;
using kxtest::spit;

kx::gen::RunSpec spec(long numor) {
    kx::gen::RunSpec r;
    r.Numor = numor;
    r.Header.Lambda = 6;
    r.Header.Det = 10;
    r.Header.Dtr = 5;
    r.Header.BeamStop = {10, 2};
    r.Map = kx::gen::counts(kx::gen::poisson(kx::gen::isomap(32, 32, 0.5, 0.2, 400, 6, 3, 2), 5));
    return r;
}

// The line of kavex's standard output that starts with head, or "".
std::string lineof(const std::string& out, const std::string& head) {
    const std::size_t at = out.find(head);
    if (at == std::string::npos) return "";
    return out.substr(at, out.find('\n', at) - at);
}

// Root without the capabilities that read past file permissions, as the
// unreadable run needs kavex to be: such a root enters no folder whose owner
// keeps it to themselves (a clone in a user's home of mode 700, tested with
// sudo), so kavex and its programs must be reachable that way.
const char* const NoDac = "setpriv --bounding-set -dac_override,-dac_read_search ";
bool reachedwithoutdac() {
    const std::string cmd = std::string(NoDac) + "sh -c 'cd \"$0\" && [ -x kavex ]' " + kxtest::shq(KAVEX_BIN_DIR);
    return std::system(cmd.c_str()) == 0;
}

TEST(HostileRuns, EachIsRefusedWithItsReasonAndTheGoodRunsAreShown) {
    // Else kavex runs as plain root and that run alone is left out (it is read and shown).
    const bool nodac = reachedwithoutdac();
    const fs::path dir = kxtest::kavexsession("kxhostile"), work = dir / "work", data = dir / "data";
    for (long n : {1001L, 1007L}) ASSERT_NE(kx::gen::writerun(data.string(), spec(n)), "");
    ASSERT_EQ(mkfifo((data / "001002").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", data / "001003");
    fs::create_directory(data / "001004");
    { std::ofstream(data / "001005"); }
    ASSERT_EQ(truncate((data / "001005").c_str(), 2LL << 30), 0);  // 2 GB, sparse
    ASSERT_NE(kx::gen::writerun(data.string(), spec(1006)), "");   // a good run, but unreadable
    fs::permissions(data / "001006", fs::perms::none);

    spit(work / "kavex.cmd", "set Log on\nset Compress off\nshow 1001-1007\nquit\n");
    const std::string S = dir.string();
    spit(dir / "driver.sh",
         "set -e\n"
         "mkdir -p '" KAVEX_PATH "'\n"
         "mount --bind '" + S + "/data' '" KAVEX_PATH "'\n"
         + kxtest::xdriverlines(dir, KAVEX_BIN_DIR) +
         "set +e\n"
         + (nodac ? NoDac : "") +
         "stdbuf -oL -eL timeout 300 kavex >'" + S + "/stdout' 2>'" + S + "/stderr' &\n"
         "k=$!\n"
         // kavex's peak memory as long as it is there (VmHWM only grows): the
         // kavex that timeout started, not one of its own children before their exec.
         "while kill -0 $k 2>/dev/null; do\n"
         "  for p in $(pgrep -x -P $k kavex); do grep VmHWM /proc/$p/status >'" + S + "/hwm.new' 2>/dev/null && mv '" + S + "/hwm.new' '" + S + "/hwm'; done\n"
         "  sleep 0.1\n"
         "done\n"
         "wait $k\n"
         "echo $? >'" + S + "/status'\n");
    const pid_t pid = fork();
    if (pid == 0) {
        // Ends with the test: killed, unshare takes its namespace with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execlp("unshare", "unshare", "-pf", "--kill-child", "--mount-proc", "sh", (dir / "driver.sh").c_str(),
               (char*)nullptr);
        _exit(127);
    }
    // The session ends by itself (the queued quit), nothing holding it up.
    bool ended = false;
    for (int i = 0; i < 300 * 5 && !ended; ++i) {
        ended = fs::exists(dir / "status");
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!ended) kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const std::string out = slurp(dir / "stdout"), err = slurp(dir / "stderr");
    const std::string diag = "\n--- stdout\n" + out + "\n--- stderr\n" + err;
    ASSERT_TRUE(ended) << diag;
    EXPECT_EQ(std::atoi(slurp(dir / "status").c_str()), 0) << diag;

    EXPECT_EQ(slurp(work / "log.txt"), nodac ? "Shown: 1001\nShown: 1007\n" : "Shown: 1001\nShown: 1006\nShown: 1007\n")
        << diag;
    const struct {
        const char* numor;
        const char* reason;
    } refused[] = {
        {"001002", "is not a regular file (a FIFO)"},
        {"001003", "is not a regular file (a character device)"},
        {"001004", "is a folder"},
        {"001005", "holds 2147483648 bytes, more than the 268435456 bytes a file read here may hold"},
        {"001006", "cannot be read: no permission"},
    };
    for (const auto& r : refused) {
        if (!nodac && std::string(r.numor) == "001006") continue;
        SCOPED_TRACE(r.numor);
        const std::string line = lineof(out, std::string(" ... readnumor: numor ") + r.numor + " not read: ");
        ASSERT_NE(line, "") << diag;
        const std::string tail = std::string(r.numor) + " " + r.reason;
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), tail.size())), tail) << line;
    }
    // Peak memory, as the kernel counted it while kavex ran.
    const std::string hwm = slurp(dir / "hwm");
    ASSERT_EQ(hwm.rfind("VmHWM:", 0), 0u) << hwm;
    const long kb = std::atol(hwm.c_str() + 6);
    EXPECT_GT(kb, 4 * 1024) << hwm;  // a whole kavex, not a passing child
    RecordProperty("kavex_VmHWM_kB", int(kb));
    EXPECT_LT(kb, 100 * 1024) << hwm;
    if (!std::getenv("KX_KEEP")) {
        fs::permissions(data / "001006", fs::perms::owner_all);
        fs::remove_all(dir);
    }
    if (!nodac)
        GTEST_SKIP() << "the rest passed; the run without read permission was not tried: root without the "
                        "capabilities that read past file permissions cannot reach "
                     << KAVEX_BIN_DIR << "/kavex (a folder on the way is its owner's alone)";
}

}  // namespace
