// The real kavex beside programs that only name its own. Started in the
// working directory, `man kavexkey`, `vi ../TclTk/kavex_help.wsh` and
// `less xv.log` survive kavex's start-up and quit; the title viewer, a page
// viewer and the three command sources an earlier run left are ended at
// start-up, and those this run starts are ended at quit. The sources run as
// the real ones do: the two scripts through "#!/usr/bin/env wish", the
// keyboard program under its own name; the viewers are the shell-script
// stand-in of the session tests.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "analyse/pairscene.h"
#include "lib/kavexrun.h"

namespace {

namespace fs = std::filesystem;
using kxrun::slurp;
using kxrun::spit;
using kxrun::await;

// Collects ended children and orphans (the test is process 1 of its
// namespace), keeping how each ended.
std::map<pid_t, int> reaped;
void collect() {
    int st = 0;
    for (pid_t p; (p = waitpid(-1, &st, WNOHANG)) > 0;) reaped[p] = st;
}

struct Proc {
    long pid = 0;
    std::string cmd;  // arguments joined by blanks
};

// The running processes (not those waiting to be collected) working in dir.
std::vector<Proc> procsin(const fs::path& dir) {
    collect();
    std::vector<Proc> all;
    const fs::path where = fs::canonical(dir);
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string n = e.path().filename();
        if (n.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        if (fs::read_symlink(e.path() / "cwd", ec) != where) continue;
        const std::string stat = slurp(e.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
        std::string cmd = slurp(e.path() / "cmdline");
        if (cmd.empty()) continue;
        if (cmd.back() == '\0') cmd.pop_back();
        for (char& c : cmd)
            if (c == '\0') c = ' ';
        all.push_back({std::stol(n), cmd});
    }
    return all;
}

// The process of dir whose command line is cmd, or ends with it; 0 for none.
long pidof(const fs::path& dir, const std::string& cmd) {
    for (const Proc& p : procsin(dir))
        if (p.cmd == cmd || (p.cmd.size() > cmd.size() && p.cmd.compare(p.cmd.size() - cmd.size(), cmd.size(), cmd) == 0 &&
                             p.cmd[p.cmd.size() - cmd.size() - 1] == '/'))
            return p.pid;
    return 0;
}

bool running(long pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

const std::string TitleArgs =
    "-name Kavex: Title -acrop kavextitle.ps -gsres 100 -rotate -90 -geom 428x93+609+10 -im -ig +2000+200";
const std::string MapArgs = "-name Kavex: I(x,y) runmap.ps -acrop -raw -ge 395x395+10+10 -poll -im -ig +2000+0";
const std::string ParamArgs = "-name Kavex: Parameters param.ps -acrop -raw -ge +413+10 -poll -im -ig +2000+0";
const std::string IqArgs = "-name Kavex: I(q) radial.ps -acrop -rotate -90 -ge 591x310+10+428 -poll -im -ig +2000+0";

TEST(Lookup, ProgramsThatOnlyNameOursSurviveStartAndQuit) {
    kxrun::Session s;
    s.bindhere();
    s.writerun(pairscene::sample(8001));
    const fs::path bin = s.dir / "bin", tools = s.dir / "tools";
    fs::create_directories(tools);
    // kavex's own programs as they run: the keyboard program under its name,
    // the two scripts run by wish through env.
    fs::remove(bin / "kavexkey");
    fs::create_symlink(KX_WAITPROG, bin / "kavexkey");
    fs::create_symlink(KX_WAITPROG, bin / "wish");
    for (const char* f : {"kavex_help.wsh", "kavex_control.wsh"}) spit(s.dir / "TclTk" / f, "#!/usr/bin/env wish\n", true);
    for (const char* f : {"man", "vi", "less"}) fs::create_symlink(KX_WAITPROG, tools / f);

    const std::string path = bin.string() + ":" + tools.string() + ":" + std::getenv("PATH");
    const auto background = [&](const std::string& cmd) {
        const std::string line = "cd '" + s.work.string() + "' && PATH='" + path + "' " + cmd + " </dev/null >/dev/null 2>&1 &";
        ASSERT_EQ(std::system(line.c_str()), 0) << cmd;
    };
    const std::string xv = "/bin/sh " + (bin / "xv").string() + " ";
    // What an earlier run left: the title viewer, the map viewer, the sources.
    for (const std::string& c : {"xv -name 'Kavex: Title' " + TitleArgs.substr(19), "xv -name 'Kavex: I(x,y)' " + MapArgs.substr(20),
                                 std::string("../TclTk/kavex_help.wsh"), std::string("../TclTk/kavex_control.wsh"),
                                 std::string("kavexkey")})
        background(c);
    // Programs that only name ours.
    for (const char* c : {"man kavexkey", "vi ../TclTk/kavex_help.wsh", "less xv.log"}) background(c);

    const std::vector<std::string> leftlines = {xv + TitleArgs, xv + MapArgs, "wish ../TclTk/kavex_help.wsh",
                                                "wish ../TclTk/kavex_control.wsh", "kavexkey"};
    const std::vector<std::string> otherlines = {"man kavexkey", "vi ../TclTk/kavex_help.wsh", "less xv.log"};
    std::vector<long> left, others;
    const auto found = [&](const std::vector<std::string>& lines, std::vector<long>& pids) {
        pids.clear();
        for (const std::string& l : lines) {
            const long p = pidof(s.work, l);
            if (!p) return false;
            pids.push_back(p);
        }
        return true;
    };
    const auto listing = [&] {
        std::string t = "\n--- processes in the working directory\n";
        for (const Proc& p : procsin(s.work)) t += std::to_string(p.pid) + " " + p.cmd + "\n";
        return t;
    };
    ASSERT_TRUE(await([&] { return found(leftlines, left) && found(otherlines, others); })) << listing();

    const fs::path started = s.dir / "started.flag", go = s.dir / "go.flag";
    const pid_t kavex = s.start("show 8001\nsystem touch '" + started.string() + "'; while [ ! -e '" + go.string() +
                                "' ]; do sleep 0.05; done\nquit\n");
    ASSERT_TRUE(await([&] { return fs::exists(started); })) << s.diag() << listing();

    // Start-up ended what the earlier run left, and nothing else.
    for (std::size_t i = 0; i < left.size(); ++i)
        EXPECT_TRUE(await([&] { return !running(left[i]); })) << leftlines[i] << listing();
    for (std::size_t i = 0; i < others.size(); ++i) EXPECT_TRUE(running(others[i])) << otherlines[i] << listing();

    // This run's own: title viewer, sources, page viewers.
    const std::vector<std::string> minelines = {xv + TitleArgs, "wish ../TclTk/kavex_help.wsh",
                                                "wish ../TclTk/kavex_control.wsh", "kavexkey", xv + MapArgs,
                                                xv + ParamArgs, xv + IqArgs};
    std::vector<long> mine;
    ASSERT_TRUE(await([&] { return found(minelines, mine); })) << s.diag() << listing();

    spit(go, "");
    int status = -1;
    ASSERT_TRUE(await([&] {
        collect();
        return reaped.count(kavex) > 0;
    })) << s.diag();
    status = reaped[kavex];
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.diag();
    EXPECT_NE(s.out().find(" ... kavex: quit\n"), std::string::npos) << s.diag();
    // Quit ended this run's programs, and still nothing else.
    for (std::size_t i = 0; i < mine.size(); ++i)
        EXPECT_TRUE(await([&] { return !running(mine[i]); })) << minelines[i] << listing();
    for (std::size_t i = 0; i < others.size(); ++i) {
        EXPECT_TRUE(running(others[i])) << otherlines[i] << listing();
        kill(static_cast<pid_t>(others[i]), SIGKILL);
    }
    // The window stand-ins are done with the session folder before it goes.
    for (const char* w : {"Kavex: Comands pending.done", "Kavex: Commands processed.done", "Kavex: Log.done"})
        EXPECT_TRUE(await([&] { return fs::exists(s.dir / w); })) << w;
    collect();
}

}  // namespace
