// The parameter page of a run whose page body cannot be made, through the real
// kavex (the test program runs in a PID and mount namespace of its own, so that
// it can close a viewer as the user does): the page shows what could be made,
// never the run before, in a viewer started again; it is not kept, the
// failure is said once, and log.txt holds the result lines alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "analyse/pairscene.h"
#include "lib/kavexrun.h"

namespace {

namespace fs = std::filesystem;
using kxrun::await;
using kxrun::ended;
using kxrun::slurp;

std::size_t count(const std::string& s, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + part.size())) ++n;
    return n;
}

// The viewer stand-ins of this namespace that show window (their argument after -name).
std::vector<pid_t> viewers(const std::string& window) {
    std::vector<pid_t> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string cmdline = slurp(e.path() / "cmdline");
        std::vector<std::string> args;
        for (std::size_t a = 0, z; a < cmdline.size(); a = z + 1) {
            z = cmdline.find('\0', a);
            if (z == std::string::npos) z = cmdline.size();
            args.push_back(cmdline.substr(a, z - a));
        }
        for (std::size_t i = 0; i + 2 < args.size(); ++i)
            if (args[i].ends_with("/xv") && args[i + 1] == "-name" && args[i + 2] == window)
                found.push_back(pid_t(std::stol(name)));
    }
    return found;
}

TEST(ParamPageProcess, ABodyThatCannotBeMadeLeavesThePageOnThisRunInAViewerStartedAgain) {
    kxrun::Session s;
    s.bindhere();
    s.writerun(pairscene::sample(8001));
    s.writerun(pairscene::sample(8002));
    setenv("KX_XV_LOG", (s.dir / "xv.log").c_str(), 1);
    const pid_t pid = s.start("set Log on\nset PsKeep = All\nset Compress off\nshow 8001 8002\nquit\n");
    // The first run shown; the viewers hold the second back for 25 s.
    ASSERT_TRUE(await([&] { return slurp(s.work / "log.txt") == "Shown: 8001\n"; })) << s.diag();
    ASSERT_NE(slurp(s.work / "param.qtf").find("8001)]"), std::string::npos) << s.diag();
    // The user closes the parameter viewer, and the page's placeholder list goes.
    const std::vector<pid_t> shown = viewers("Kavex: Parameters");
    ASSERT_EQ(shown.size(), 1u) << s.diag();
    ASSERT_EQ(kill(shown[0], SIGTERM), 0);
    fs::rename(s.work / "z38ed.ref", s.work / "z38ed.gone");

    int status = -1;
    ASSERT_TRUE(await([&] { return ended(pid, &status); })) << s.diag();
    unsetenv("KX_XV_LOG");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.diag();
    ASSERT_TRUE(await([&] { return fs::exists(s.dir / "Kavex: Log.done"); })) << s.diag();
    const std::string diag = s.diag() + "\n--- log window\n" + s.logwindow();

    EXPECT_EQ(s.log(), "Shown: 8001\nShown: 8002\n") << diag;
    // Said once, on standard output and in the log window.
    const std::string said = "Not drawn: 8002 param1.qtf: ";
    EXPECT_EQ(count(s.logwindow(), said), 1u) << diag;
    EXPECT_EQ(count(s.out(), said), 1u) << diag;
    EXPECT_NE(s.logwindow().find("\nShown: 8002\n"), std::string::npos) << diag;
    // The page holds this run's footer and nothing of run 8001; so does what the viewer shows.
    const std::string footer = "1043 978 moveto gsRot270 [(           Raw Data)][FSm][Fhb][[0 0]] lShow gr\n";
    EXPECT_EQ(slurp(s.work / "param.qtf"), footer) << diag;
    const std::string ps = slurp(s.work / "param.ps");
    EXPECT_NE(ps.find(footer), std::string::npos) << diag;
    EXPECT_EQ(ps.find("8001"), std::string::npos) << diag;
    // The closed viewer was started again for it.
    EXPECT_EQ(count(slurp(s.dir / "xv.log"), "-name Kavex: Parameters param.ps "), 2u) << slurp(s.dir / "xv.log") << diag;
    // Not whole, so not kept; the run's other pages are.
    for (const char* f : {"PS/p008001.qtf", "PS/m008002.qtf", "PS/q008002.qtf"})
        EXPECT_TRUE(fs::exists(s.work / f)) << f << diag;
    EXPECT_FALSE(fs::exists(s.work / "PS/p008002.qtf")) << diag;
}

}  // namespace
