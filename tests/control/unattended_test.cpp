// An unattended session that nothing can hold for ever, through the real
// kavex in scratch sessions: a display that takes the connection and never
// answers, a pipe whose shell leaves a program running on its output, and a
// session without a display whose command file is done. Runs in network,
// PID and mount namespaces of its own: the silent display listens on this
// namespace's loopback only.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gen/genrun.h"
#include "session.h"

namespace kxtest {
namespace {

// The raw-data directory, bound over the configured one for the rest of this
// program (its own mount namespace), with one small run in it.
void rawdata() {
    static bool done = false;
    if (done) return;
    std::string tmpl = (fs::temp_directory_path() / "kxunattendedXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    kx::gen::RunSpec r;
    r.Numor = 1001;
    r.Map = kx::gen::counts(kx::gen::gaussmap(32, 32, 0, 0, 2.5, 2000, 5));
    ASSERT_NE(kx::gen::writerun(tmpl, r), "");
    fs::create_directories(KAVEX_PATH);
    ASSERT_EQ(mount(tmpl.c_str(), KAVEX_PATH, nullptr, MS_BIND, nullptr), 0);
    done = true;
}

// An X display at 127.0.0.1:N that takes every connection and says nothing
// (a dead ssh forward): connections complete in the listen queue, and
// nothing is ever read from or written to them.
class SilentDisplay {
public:
    SilentDisplay() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int n = 10; n < 100 && name_.empty(); ++n) {
            a.sin_port = htons(uint16_t(6000 + n));
            if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 64) == 0)
                name_ = "127.0.0.1:" + std::to_string(n);
        }
        if (name_.empty()) throw std::runtime_error("no silent display: " + std::string(std::strerror(errno)));
    }
    ~SilentDisplay() { close(fd_); }
    const std::string& name() const { return name_; }

private:
    int fd_ = -1;
    std::string name_;
};

const std::string NoDisplayTail =
    "): no windows, viewers or keyboard window can open; kavex reads only kavex.cmd and what dofile runs, and ends "
    "as quit once those are done and nothing is left to run (a quit line or Ctrl-C ends it sooner)\n";
const std::string Done =
    " ... kavex: kavex.cmd and what it ran are done, and without a display no more lines can come: the session ends "
    "as on quit";

// The programs a session left running in its working directory, by part of their command line.
void endleft(const Session& s, const std::string& part) {
    for (long pid : pidsin(s.work, part)) kill(pid_t(pid), SIGKILL);
}

// A display that never answers is given up within its bound, said as the
// reason, and the session goes on as without one.
TEST(Unattended, ADisplayThatNeverAnswersIsGivenUpAndTheSessionGoesOnWithoutOne) {
    const SilentDisplay silent;
    Session s("system touch ran.flag\nquit\n");
    s.display = false;
    s.nodisplay = silent.name().c_str();
    s.start();
    ASSERT_EQ(s.finish(), 0) << s.out() << s.err();
    EXPECT_EQ(s.err(), " ... kavex: no X display (the display " + silent.name() + " did not answer within 5 s" +
                           NoDisplayTail);
    EXPECT_EQ(s.out(), " ... kavex: quit\n");
    EXPECT_TRUE(fs::exists(s.work / "ran.flag"));
}

// A pipe's shell that leaves a program running on its output: the next
// line runs once the shell has ended, with what the shell wrote; the
// program is left running, as a command that ends in "&" leaves it.
TEST(Unattended, APipeEndsWithItsShellAndLeavesWhatItLeftRunning) {
    Session s("set Log on\npipe Log Out sh -c 'sleep 1007 & echo hi'\nsystem touch next.flag\nget Out\nquit\n");
    s.display = false;
    s.start();
    ASSERT_EQ(s.finish(), 0) << s.out() << s.err();
    EXPECT_TRUE(fs::exists(s.work / "next.flag"));
    EXPECT_EQ(s.out(), "Var: Out = hi  |\n ... kavex: quit\n");
    EXPECT_EQ(pidsin(s.work, "sleep 1007").size(), 1u) << "what the shell left was not left running";
    endleft(s, "sleep 1007");
}

// Without a display, once the command file and what it ran are done and
// nothing is left that could still run, the session ends as quit does,
// saying so in one line with the lines a pause holds; with a display it
// waits for lines from its sources, as before.
TEST(Unattended, WithoutADisplayASessionEndsWhenNothingMoreCanCome) {
    rawdata();
    std::string many;  // more held lines than a message names
    for (int i = 0; i < 40; ++i) many += "system touch held" + std::to_string(i) + ".flag\n";
    struct Case {
        const char* name;
        std::optional<std::string> cmdfile;  // none: no kavex.cmd
        std::string more;                    // more.cmd, for a dofile
        std::string out;                     // its whole standard output
        std::vector<std::string> made;       // files of the working directory it made
        std::string log;                     // log.txt
    } cases[] = {
        {"no quit line", "set Log on\nsystem touch ran.flag\nshow 1001\n", "",
         "Shown: 1001\n" + Done + "\n ... kavex: quit\n", {"ran.flag", "runmap.ps"}, "Shown: 1001\n"},
        {"no kavex.cmd", std::nullopt, "", Done + "\n ... kavex: quit\n", {}, ""},
        {"dofiles that end", "dofile more.cmd\n", "system touch ran.flag\ndofile missing.cmd\n",
         Done + "\n ... kavex: quit\n", {"ran.flag"}, ""},
        {"a pause holding lines", "set Log on\npause\nsystem touch held.flag\nshow 1001\n", "",
         Done + ", leaving unrun what Pause holds: \"system touch held.flag\", \"show 1001\"\n ... kavex: quit\n", {},
         ""},
        {"a pause holding a show's runs", "Show 1001 1002\nPAUSE\n", "",
         "Shown: 1001\n" + Done + ", leaving unrun what Pause holds: the runs left to show: 1002\n ... kavex: quit\n",
         {"runmap.ps"}, ""},
        {"a print due after the last run", "set Printer = st600\nset Print on\nshow 1001\n", "",
         "Shown: 1001\nlpacol: page.qtf printed to printed-1.ps\n" + Done + "\n ... kavex: quit\n", {"printed-1.ps"}, ""},
    };
    for (const Case& c : cases) {
        Session s(c.cmdfile);
        if (!c.more.empty()) spit(s.work / "more.cmd", c.more);
        s.display = false;
        s.start();
        ASSERT_EQ(s.finish(), 0) << c.name << ": " << s.out() << s.err();
        EXPECT_EQ(s.out(), c.out) << c.name;
        for (const std::string& f : c.made) EXPECT_TRUE(fs::exists(s.work / f)) << c.name << ": " << f;
        EXPECT_FALSE(fs::exists(s.work / "held.flag")) << c.name;
        EXPECT_EQ(s.file("log.txt"), c.log) << c.name;
    }

    // Many held lines are named as far as a message goes.
    Session s("pause\n" + many);
    s.display = false;
    s.start();
    ASSERT_EQ(s.finish(), 0) << s.out() << s.err();
    const std::string said = s.out();
    const std::string head = Done + ", leaving unrun what Pause holds: \"system touch held0.flag\", ";
    EXPECT_EQ(said.substr(0, head.size()), head) << said;
    EXPECT_NE(said.find(" more characters)\n ... kavex: quit\n"), std::string::npos) << said;
    EXPECT_LT(said.size(), 600u) << said;
}

// A follow that waits for its next run goes on waiting without a display,
// look after look, until a signal ends the session.
TEST(Unattended, WithoutADisplayAFollowThatWaitsGoesOnWaiting) {
    rawdata();
    Session s("follow\nshow 1001\n");
    // Each look for the awaited run noted.
    const fs::path bin = s.root / "lookbin", calls = s.root / "ckfile.calls";
    fs::create_directories(bin);
    spit(bin / "ckfile", "#!/bin/sh\necho \"$1\" >>'" + calls.string() + "'\nexec '" KX_BIN "/ckfile' \"$@\"\n");
    fs::permissions(bin / "ckfile", fs::perms::owner_all);
    s.pathfirst = bin;
    s.display = false;
    s.start();
    // Two looks for run 1002, the next after 1001: the session went on
    // after the first found none.
    const auto looks = [&] {
        std::istringstream in(slurp(calls));
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.find("001002") != std::string::npos;
        return n;
    };
    ASSERT_TRUE(await([&] { return looks() >= 2 || !alive(s.pid()); }, 300)) << s.out() << s.err();
    ASSERT_TRUE(alive(s.pid())) << "the session ended while its follow waited: " << s.out() << slurp(calls);
    ASSERT_EQ(kill(s.pid(), SIGTERM), 0);
    EXPECT_EQ(s.finish(), 128 + SIGTERM);
    // (A look that the signal cut short is said as such before the end.)
    const std::string out = s.out(), end = " ... kavex: SIGTERM: the session ends as on quit\n ... kavex: quit\n";
    EXPECT_EQ(out.substr(0, 12), "Shown: 1001\n") << out;
    EXPECT_EQ(out.find(Done), std::string::npos) << out;
    EXPECT_TRUE(out.size() >= end.size() && out.substr(out.size() - end.size()) == end) << out;
}

// With a display the session waits for its sources after the command file,
// however long that is.
TEST(Unattended, WithADisplayASessionWaitsForItsSources) {
    Session s("system touch ran.flag\n");
    s.start();
    ASSERT_TRUE(await([&] { return fs::exists(s.work / "ran.flag"); })) << s.out() << s.err();
    s.send(Keyboard, "system touch typed.flag\n");
    ASSERT_TRUE(await([&] { return fs::exists(s.work / "typed.flag"); })) << s.out() << s.err();
    s.send(Keyboard, "quit\n");
    ASSERT_EQ(s.finish(), 0) << s.out() << s.err();
    EXPECT_EQ(s.out(), " ... kavex: quit\n");
}

}  // namespace
}  // namespace kxtest
