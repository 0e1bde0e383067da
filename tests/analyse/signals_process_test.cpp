// A stop signal while kavex writes a reference-map set: the set is finished
// first, then the session ends as quit does; and a session killed in the
// middle of one leaves temporary files that the next start removes.
// The program runs in a PID and mount namespace of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "analyse/pairscene.h"
#include "lib/kavexrun.h"
#include "wholefiles/leftovers.h"

namespace {

namespace fs = std::filesystem;
using kxrun::slurp;
using kxrun::spit;
using kxrun::await;
using kxrun::ended;

// The temporary files in the session's folders.
std::vector<fs::path> temporaries(const fs::path& work) {
    std::vector<fs::path> found;
    for (const kx::Text& sub : kx::sessionfolders()) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(sub.empty() ? work : work / sub, ec))
            if (kx::tempfileshape(e.path().filename()) || kx::tempfoldershape(e.path().filename()))
                found.push_back(e.path());
    }
    return found;
}

const std::size_t N = 1024;
const char* const SetFiles[] = {"refc.map", "wmaskc.map", "detector.map"};
const std::string DeteffCmds =
    "show 9001\nclearwater\nset CentreEC = 5 2\nset AttW = 0.6\ndeteff\nsystem touch after.flag\nquit\n";

// A session with the large water run and an old set of maps; returns kavex
// once the set's temporary files have begun to appear.
pid_t tothesetwrite(kxrun::Session& s) {
    for (const char* f : SetFiles) spit(s.work / f, "old\n");
    const pid_t pid = s.start(DeteffCmds);
    EXPECT_TRUE(await([&] { return !temporaries(s.work).empty() || ended(pid); }, 300, std::chrono::microseconds(100))) << s.diag();
    return pid;
}

struct SignalCase {
    int sig;
    const char* name;
};

class SetWrite : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SetWrite, AStopSignalFinishesTheSetAndThenEndsAsQuitDoes) {
    const SignalCase c = GetParam();
    kxrun::Session s;
    s.bindhere();
    s.writerun(pairscene::spec(
        9001, kx::gen::counts(kx::gen::poisson(kx::gen::isomap(N, N, 0, 0, 3000, 100, 4, 6000), 9001)), {10, 2}));
    const pid_t pid = tothesetwrite(s);
    ASSERT_FALSE(ended(pid)) << "kavex ended before it wrote the set" << s.diag();
    kill(pid, c.sig);
    int status = 0;
    ASSERT_TRUE(await([&] { return ended(pid, &status); })) << s.diag();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.sig) << status << s.diag();
    // The set is wholly new, nothing of it left on its way, and nothing after it ran.
    for (const char* f : SetFiles) {
        const std::string m = slurp(s.work / f);
        EXPECT_NE(m, "old\n") << f;
        EXPECT_EQ(std::count(m.begin(), m.end(), '\n'), long(N)) << f;
    }
    EXPECT_TRUE(temporaries(s.work).empty());
    EXPECT_FALSE(fs::exists(s.work / "after.flag"));
    EXPECT_NE(s.out().find(" ... kavex: " + std::string(c.name) + ": the session ends as on quit\n ... kavex: quit\n"),
              std::string::npos)
        << s.diag();
}

INSTANTIATE_TEST_SUITE_P(Each, SetWrite,
                         ::testing::Values(SignalCase{SIGTERM, "SIGTERM"}, SignalCase{SIGHUP, "SIGHUP"},
                                           SignalCase{SIGINT, "SIGINT"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SetWrite, KilledInTheMiddleTheNextStartRemovesWhatItLeft) {
    kxrun::Session s;
    s.bindhere();
    s.writerun(pairscene::spec(
        9001, kx::gen::counts(kx::gen::poisson(kx::gen::isomap(N, N, 0, 0, 3000, 100, 4, 6000), 9001)), {10, 2}));
    const pid_t pid = tothesetwrite(s);
    ASSERT_FALSE(ended(pid)) << "kavex ended before it wrote the set" << s.diag();
    kill(pid, SIGKILL);
    ASSERT_TRUE(await([&] { return ended(pid); }));
    const std::vector<fs::path> left = temporaries(s.work);
    ASSERT_FALSE(left.empty()) << "killed with nothing on its way";

    const pid_t next = s.start("quit\n");
    int status = 0;
    ASSERT_TRUE(await([&] { return ended(next, &status); })) << s.diag();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.diag();
    EXPECT_TRUE(temporaries(s.work).empty());
    // Each temporary file is said once: removed by name, or (a set whose
    // renames were recorded) renamed into place as its set is finished.
    const std::string out = s.out();
    const bool finished = out.find(" ... kavex: finished writing ") != std::string::npos;
    for (const fs::path& p : left) {
        const std::string name = p.filename();
        const std::string said = " ... kavex: removed " + name + ", a temporary file an ended session left\n";
        const std::size_t at = out.find(said);
        if (at == std::string::npos) {
            EXPECT_TRUE(finished && !fs::exists(p)) << name << " was not said in\n" << out;
        } else {
            EXPECT_EQ(out.find(said, at + 1), std::string::npos) << name << " said twice in\n" << out;
        }
    }
}

}  // namespace
