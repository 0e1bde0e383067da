// kavex at a user's terminal: started by a job-control shell on a
// pseudo-terminal (ptyjob.h), in the foreground. The command it waits for has
// the terminal (a line typed is the command's, Ctrl-C ends it and the
// session, Ctrl-Z stops both and fg goes on with both); what kavex starts
// beside it is out of the terminal's reach, so that Ctrl-C at a display ends
// the session as quit does with its windows whole; and a standard output
// that closes ends nothing. The program runs in a PID and mount namespace of
// its own.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <map>
#include <set>

#include "gen/genrun.h"
#include "rawdata.h"
#include "ptyjob.h"
#include "session.h"

namespace kxtest {
namespace {

// The processes that run now (none that waits to be collected).
std::set<long> livepids() {
    std::set<long> live;
    for (const ProcInfo& p : processinfo())
        if (p.state != 'Z') live.insert(p.pid);
    return live;
}

// What still runs of the processes started since before, a line each.
std::string leftsince(const std::set<long>& before) {
    reap();
    std::string left;
    for (const ProcInfo& p : processinfo())
        if (p.state != 'Z' && !before.count(p.pid)) left += std::to_string(p.pid) + " " + p.cmd + "\n";
    return left;
}

// Awaits that nothing started since before runs; on failure what is left
// (said in the result) is killed, so that it misleads no later case.
::testing::AssertionResult nothingleft(const std::set<long>& before) {
    std::string left;
    if (await([&] { return (left = leftsince(before)).empty(); }, 60)) return ::testing::AssertionSuccess();
    for (long p : livepids())
        if (!before.count(p)) kill(static_cast<pid_t>(p), SIGKILL);
    await([&] { return leftsince(before).empty(); }, 10);
    return ::testing::AssertionFailure() << "left running after kavex ended:\n" << left;
}

bool runsexactly(const std::string& cmd) {
    for (const std::string& p : processes())
        if (p == cmd) return true;
    return false;
}

// kavex in the session's working directory as the user's shell starts it,
// the session's stand-ins (or what pathfirst holds) on its PATH; its standard
// output on the terminal and its standard error in the session's file.
Job jobof(const Session& s) {
    Job j;
    j.argv = {std::string(KX_BIN) + "/kavex"};
    j.cwd = s.work.string();
    j.err = (s.root / "stderr").string();
    const std::string path = (s.pathfirst.empty() ? std::string() : s.pathfirst.string() + ":") + KX_FAKEBIN + ":" +
                             KX_BIN + ":" + std::getenv("PATH");
    j.env = {{"PATH", path},
             {"KX_XTERM_DIR", s.xt.string()},
             {"KX_XV_LOG", (s.root / "xv.log").string()},
             {"KX_SRC_DIR", s.root.string()}};
    if (!s.display) j.env.push_back({"DISPLAY", ""});
    return j;
}

// kavex's wait status once the job has ended (none when it did not end).
std::optional<int> finish(PtyShell& sh) {
    await([&] { return sh.status().has_value(); }, 300);
    return sh.status();
}

bool exitedwith(const std::optional<int>& st, int code) { return st && WIFEXITED(*st) && WEXITSTATUS(*st) == code; }

const std::string ReadsALine = "system sh -c 'printf \"type a line: \"; read x; echo \"got [$x]\" >got.txt'\n";

// --- The command kavex waits for has the terminal ------------------------

TEST(Terminal, ASystemLineThatReadsGetsTheLineTyped) {
    testdisplay();
    Session s(ReadsALine + "quit\n");
    PtyShell sh(jobof(s));
    ASSERT_TRUE(sh.ok());
    ASSERT_TRUE(await([&] { return sh.shows("type a line: "); })) << sh.screen() << s.err();
    sh.type("hello there\n");
    const std::optional<int> st = finish(sh);
    EXPECT_TRUE(exitedwith(st, 0)) << sh.screen() << s.err();
    EXPECT_EQ(s.file("got.txt"), "got [hello there]\n");
}

// The key reaches the whole command (its background child ignores SIGINT, as
// a background job's does): the session ends as on Ctrl-C at kavex, and what
// the command left in its group goes with it.
TEST(Terminal, CtrlCDuringAWaitedCommandEndsTheSessionAsQuitWith130) {
    testdisplay();
    const std::set<long> before = livepids();
    Session s("system sleep 301 & exec sleep 300\nsystem touch after.flag\nquit\n");
    PtyShell sh(jobof(s));
    ASSERT_TRUE(sh.ok());
    ASSERT_TRUE(await([&] { return runsexactly("sleep 300") && runsexactly("sleep 301"); })) << sh.screen() << s.err();
    sh.type("\x03");
    const std::optional<int> st = finish(sh);
    EXPECT_TRUE(exitedwith(st, 130)) << (st ? *st : -1) << sh.screen() << s.err();
    EXPECT_NE(sh.screen().find(" ... kavex: SIGINT: the session ends as on quit\n ... kavex: quit\n"), std::string::npos)
        << sh.screen();
    EXPECT_FALSE(fs::exists(s.work / "after.flag")) << "a queued line ran after the key";
    EXPECT_TRUE(nothingleft(before));
    EXPECT_EQ(s.err(), "");
}

// A command that takes Ctrl-C and goes on (its shell ignores SIGINT, and so
// its program) is ended as at a shell, by Ctrl-\, which reaches the whole
// command: neither key reaches kavex, and the session goes on to its next
// line and its quit.
TEST(Terminal, CtrlBackslashEndsACommandThatTakesCtrlCAndTheSessionGoesOn) {
    testdisplay();
    const std::set<long> before = livepids();
    Session s("system trap '' INT; sleep 302\nsystem touch after.flag\nquit\n");
    PtyShell sh(jobof(s));
    ASSERT_TRUE(sh.ok());
    ASSERT_TRUE(await([&] { return runsexactly("sleep 302"); })) << sh.screen() << s.err();
    sh.type("\x03");
    sh.type("\x1c");
    const std::optional<int> st = finish(sh);
    EXPECT_TRUE(exitedwith(st, 0)) << (st ? *st : -1) << sh.screen() << s.err();
    EXPECT_TRUE(fs::exists(s.work / "after.flag")) << "the session did not go on after the command" << sh.screen();
    EXPECT_NE(sh.screen().find(" ... kavex: quit\n"), std::string::npos) << sh.screen();
    EXPECT_EQ(sh.screen().find("SIGINT"), std::string::npos) << sh.screen();
    EXPECT_TRUE(nothingleft(before));
}

// Ctrl-Z while the command reads: the command and kavex stop (the shell sees
// the job stopped and has the terminal); fg gives the command the terminal
// again, the line typed then is its, and the session goes on to its quit.
TEST(Terminal, CtrlZStopsTheCommandAndKavexAndFgGoesOnWithBoth) {
    testdisplay();
    Session s(ReadsALine + "system touch after.flag\nquit\n");
    PtyShell sh(jobof(s));
    ASSERT_TRUE(sh.ok());
    ASSERT_TRUE(await([&] { return sh.shows("type a line: "); })) << sh.screen() << s.err();
    sh.type("\x1a");
    ASSERT_TRUE(await([&] { return sh.stopped(); })) << sh.screen() << s.err();
    const auto state = [](long pid) {
        for (const ProcInfo& p : processinfo())
            if (p.pid == pid) return p.state;
        return '?';
    };
    EXPECT_EQ(state(sh.job()), 'T');
    for (const ProcInfo& p : processinfo())
        if (p.cmd.find("type a line") != std::string::npos) {
            EXPECT_EQ(p.state, 'T') << p.cmd;
        }
    EXPECT_FALSE(fs::exists(s.work / "got.txt"));
    sh.fg();
    sh.type("resumed\n");
    const std::optional<int> st = finish(sh);
    EXPECT_TRUE(exitedwith(st, 0)) << sh.screen() << s.err();
    EXPECT_EQ(s.file("got.txt"), "got [resumed]\n");
    EXPECT_TRUE(fs::exists(s.work / "after.flag"));
    EXPECT_NE(sh.screen().find(" ... kavex: quit\n"), std::string::npos) << sh.screen();
}

// The modes that a command may change, as the terminal has them.
struct Modes {
    tcflag_t in = 0, out = 0, local = 0;
    bool operator==(const Modes&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Modes& m) {
    return o << std::hex << "iflag " << m.in << " oflag " << m.out << " lflag " << m.local << std::dec;
}
Modes modesof(const PtyShell& sh) {
    const std::optional<termios> t = sh.modes();
    if (!t) return {};
    return {t->c_iflag, t->c_oflag, t->c_lflag};
}

// A command that changes the terminal's modes and is ended by a signal, Ctrl-C
// (the session ends) or Ctrl-\ (it goes on to its quit), leaves them as they
// were before it, as at a job-control shell; one that ends by itself keeps
// what it set.
TEST(Terminal, TheModesComeBackWhenASignalEndsTheCommandAndStayWhenItEndsByItself) {
    testdisplay();
    const std::string sets = "system sh -c 'stty -echo -icanon; touch set.flag; exec sleep 305'\n";
    struct Case {
        const char* name;
        std::string cmds, key;  // key: typed once the command has set the modes; none when empty
        int status;             // kavex's exit status
        bool kept;              // the command's modes stay
    } cases[] = {
        {"Ctrl-C", sets + "system touch after.flag\nquit\n", "\x03", 130, false},
        {"Ctrl-\\", sets + "system touch after.flag\nquit\n", "\x1c", 0, false},
        {"ends by itself", "system stty -echo -icanon\nsystem touch set.flag\nsystem touch after.flag\nquit\n", "", 0,
         true},
    };
    for (const Case& c : cases) {
        const std::set<long> before = livepids();
        Session s(c.cmds);
        PtyShell sh(jobof(s));
        ASSERT_TRUE(sh.ok());
        const Modes was = modesof(sh);
        ASSERT_TRUE(was.local & ECHO) << c.name << was;
        ASSERT_TRUE(was.local & ICANON) << c.name << was;
        ASSERT_TRUE(await([&] { return fs::exists(s.work / "set.flag"); })) << c.name << sh.screen() << s.err();
        if (!c.key.empty()) {
            ASSERT_TRUE(await([&] { return runsexactly("sleep 305"); })) << c.name << sh.screen() << s.err();
            sh.type(c.key);
        }
        const std::optional<int> st = finish(sh);
        EXPECT_TRUE(exitedwith(st, c.status)) << c.name << " " << (st ? *st : -1) << sh.screen() << s.err();
        EXPECT_EQ(fs::exists(s.work / "after.flag"), c.status == 0) << c.name;
        const Modes now = modesof(sh);
        if (c.kept) {
            EXPECT_FALSE(now.local & (ECHO | ICANON)) << c.name << now;
        } else {
            EXPECT_EQ(now, was) << c.name;
        }
        EXPECT_TRUE(nothingleft(before)) << c.name;
    }
}

// kavex started in a PID namespace of its own from the shell, its group
// outside the namespace (unshare typed at a shell): it cannot name its group
// to take the terminal back, so it lends the terminal to no command. After a
// waited command Ctrl-C still reaches kavex and ends the session at once,
// during a later command too, and the terminal is the job's as kavex ends,
// for the shell to take back.
TEST(Terminal, InANamespaceOfItsOwnKavexKeepsTheTerminalAndCtrlCStillEndsTheSession) {
    testdisplay();
    const std::set<long> before = livepids();
    Session s("system true\nsystem sleep 303\nsystem touch after.flag\nquit\n");
    Job j = jobof(s);
    j.argv.insert(j.argv.begin(), {"unshare", "-pf", "--mount-proc"});
    PtyShell sh(j);
    ASSERT_TRUE(sh.ok());
    ASSERT_TRUE(await([&] { return runsexactly("sleep 303"); })) << sh.screen() << s.err();
    EXPECT_EQ(sh.foreground(), sh.job()) << "the terminal is not the job's while a command runs";
    sh.type("\x03");
    const std::optional<int> st = finish(sh);
    EXPECT_TRUE(exitedwith(st, 130)) << (st ? *st : -1) << sh.screen() << s.err();
    EXPECT_NE(sh.screen().find(" ... kavex: SIGINT: the session ends as on quit\n ... kavex: quit\n"), std::string::npos)
        << sh.screen();
    EXPECT_EQ(sh.foregroundatend(), sh.job()) << "the terminal was left with another group";
    EXPECT_FALSE(fs::exists(s.work / "after.flag"));
    EXPECT_TRUE(nothingleft(before));
    EXPECT_EQ(s.err(), "");
}

// Ctrl-\ at kavex while no command has the terminal: the session ends as on
// quit, with 131, and nothing it started is left running.
TEST(Terminal, CtrlBackslashAtKavexBetweenCommandsEndsTheSessionAsQuitWith131) {
    testdisplay();
    const std::set<long> before = livepids();
    Session s("system touch ran.flag\n");
    PtyShell sh(jobof(s));
    ASSERT_TRUE(sh.ok());
    // The command has ended and kavex has the terminal again.
    ASSERT_TRUE(await([&] { return fs::exists(s.work / "ran.flag") && sh.foreground() == sh.job(); }))
        << sh.screen() << s.err();
    sh.type("\x1c");
    const std::optional<int> st = finish(sh);
    EXPECT_TRUE(exitedwith(st, 131)) << (st ? *st : -1) << sh.screen() << s.err();
    EXPECT_NE(sh.screen().find(" ... kavex: SIGQUIT: the session ends as on quit\n ... kavex: quit\n"),
              std::string::npos)
        << sh.screen();
    EXPECT_TRUE(nothingleft(before));
    EXPECT_EQ(s.err(), "");
}

// --- Ctrl-C at a display, standard output through tee --------------------

// What a session at a display started: the title viewer, the three sources,
// the three terminal programs and the page viewers.
std::vector<long> sessionprocs(const Session& s) {
    std::vector<long> all;
    for (const char* part : {"kavextitle.ps", "kavex_help.wsh", "kavex_control.wsh", "kavexkey", "-name Kavex: Log",
                             "-name Kavex: Comands pending", "-name Kavex: Commands processed", "runmap.ps",
                             "param.ps", "radial.ps"}) {
        const std::vector<long> p = pidsin(s.work, part);
        EXPECT_FALSE(p.empty()) << part;
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// The real windows (xterm), viewers, keyboard program and help and control
// scripts: Ctrl-C while a show runs, kavex's output through tee, which ends
// with the key (kavex's standard error there too, or in a file), or on the
// terminal after a Ctrl-Z and fg, which stop only kavex. The session
// ends as quit with 130, its windows take quit's lines (nothing said of lost
// writes), and nothing of it is left.
TEST(TerminalDisplay, CtrlCWithTheOutputThroughTeeEndsAsQuitAndLeavesNothing) {
    rawdata();
    testdisplay();
    std::string tmpl = (fs::temp_directory_path() / "kxtermrealXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path real = tmpl;
    for (const std::string prog : {"xv", "kavexkey"}) fs::create_symlink(fs::path(KX_BIN) / prog, real / prog);
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
        if (fs::exists(fs::path(dir) / "xterm")) {
            fs::create_symlink(fs::path(dir) / "xterm", real / "xterm");
            break;
        }
    ASSERT_TRUE(fs::exists(real / "xterm")) << "no xterm";
    enum Out { Tee2to1, TeeErrFile, OnTerminal };
    struct Case {
        Out out;
        bool suspend;  // Ctrl-Z and fg before the Ctrl-C
        std::string tag;
    } cases[] = {{Tee2to1, false, "kavex 2>&1 | tee log"},
                 {TeeErrFile, false, "kavex 2>err | tee log"},
                 {OnTerminal, true, "kavex 2>err, Ctrl-Z and fg first"}};
    for (const auto& [out, suspend, tag] : cases) {
        const std::set<long> before = livepids();
        Session s("set Log on\nshow 1001 1002\n");
        for (const char* script : {"kavex_help.wsh", "kavex_control.wsh"})
            fs::copy_file(fs::path(KX_SOURCE) / "installation/TclTk" / script, s.tcl / script,
                          fs::copy_options::overwrite_existing);
        s.pathfirst = real;
        Job j = jobof(s);
        if (out != OnTerminal) j.reader = {"tee", (s.root / "log").string()};
        if (out == Tee2to1) j.err = "pipe";
        PtyShell sh(j);
        ASSERT_TRUE(sh.ok());
        // The first run is shown and its viewers run; the second waits.
        ASSERT_TRUE(await([&] {
            sh.screen();
            return s.file("log.txt") == "Shown: 1001\n" && !pidsin(s.work, "radial.ps").empty();
        }, 120)) << tag << sh.screen() << s.err();
        if (suspend) {
            // Only kavex stops: what it started runs on, out of the key's reach.
            const std::vector<long> started = sessionprocs(s);
            sh.type("\x1a");
            ASSERT_TRUE(await([&] { return sh.stopped(); })) << tag << sh.screen() << s.err();
            for (const ProcInfo& p : processinfo())
                if (std::find(started.begin(), started.end(), p.pid) != started.end()) {
                    EXPECT_NE(p.state, 'T') << tag << ": " << p.cmd;
                }
            sh.fg();
        }
        sh.type("\x03");
        const std::optional<int> st = finish(sh);
        EXPECT_TRUE(exitedwith(st, 130)) << tag << " " << (st ? *st : -1) << sh.screen() << s.err();
        EXPECT_TRUE(nothingleft(before)) << tag;
        EXPECT_EQ(s.file("log.txt"), "Shown: 1001\n") << tag;
        for (const std::string& said : {s.err(), slurp(s.root / "log"), sh.screen()})
            EXPECT_EQ(said.find("[write]: window"), std::string::npos) << tag << said;
    }
    std::error_code ec;
    fs::remove_all(real, ec);
}

// --- A standard output that closes ---------------------------------------

// Every regular file below dir, by its path from there, with its text.
std::map<std::string, std::string> files(const fs::path& dir) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) all[fs::relative(e.path(), dir).string()] = slurp(e.path());
    return all;
}

// Headless, kavex's output read by a program that takes one line (head) or
// none (true) and ends: the session does all its work (the same files as
// with its output in a file: log.txt, the kept pages, the written table),
// ends with quit's status, says the lost output once, and leaves nothing.
TEST(ClosedOutput, TheSessionDoesAllItsWorkAndItsQuit) {
    rawdata();
    const std::set<long> before = livepids();
    const std::string cmd = "set Log on\nset PsKeep = All\nset Compress off\nshow 1001 1002\nwritetbl out.tbl\nquit\n";
    struct Case {
        const char* name;
        std::vector<std::string> reader;
    } cases[] = {{"to a file", {}}, {"| head -n 1", {"head", "-n", "1"}}, {"| true", {"true"}}};
    std::vector<std::unique_ptr<Session>> sessions;
    std::vector<std::unique_ptr<PtyShell>> shells;
    // Side by side: the pacing makes each take a while.
    for (const Case& c : cases) {
        sessions.push_back(std::make_unique<Session>(cmd));
        Session& s = *sessions.back();
        s.display = false;
        Job j = jobof(s);
        j.reader = c.reader;
        if (c.reader.empty()) j.out = (s.root / "stdout").string();
        j.readerout = (s.root / "read").string();
        shells.push_back(std::make_unique<PtyShell>(j));
        ASSERT_TRUE(shells.back()->ok());
    }
    std::optional<int> st[3];
    for (std::size_t i = 0; i < 3; ++i) st[i] = finish(*shells[i]);
    std::map<std::string, std::string> want = files(sessions[0]->work);
    EXPECT_TRUE(exitedwith(st[0], 0)) << sessions[0]->err();
    EXPECT_EQ(sessions[0]->file("log.txt"), "Shown: 1001\nShown: 1002\n");
    EXPECT_TRUE(want.count("out.tbl"));
    EXPECT_TRUE(std::any_of(want.begin(), want.end(), [](const auto& f) { return f.first.rfind("PS/", 0) == 0; }));
    const std::string lost = "[write]: standard output loses what is written: EPIPE: Broken pipe; the session goes on \n";
    for (std::size_t i = 1; i < 3; ++i) {
        const std::string tag = cases[i].name;
        Session& s = *sessions[i];
        EXPECT_TRUE(exitedwith(st[i], 0)) << tag << " " << (st[i] ? *st[i] : -1) << s.err();
        // Said once, among what was said before it closed (no display, on the first line's heels).
        const std::string err = s.err();
        EXPECT_NE(err.find(lost), std::string::npos) << tag << err;
        EXPECT_EQ(err.find(lost), err.rfind(lost)) << tag << err;
        std::map<std::string, std::string> got = files(s.work);
        for (auto* m : {&want, &got})
            for (const char* f : {".kavex.lock", "procn"}) m->erase(f);
        std::vector<std::string> names[2];
        for (const auto& [name, text] : want) names[0].push_back(name);
        for (const auto& [name, text] : got) names[1].push_back(name);
        EXPECT_EQ(names[1], names[0]) << tag;
        for (const auto& [name, text] : want) EXPECT_TRUE(got[name] == text) << tag << ": " << name << " differs";
    }
    const std::string first = sessions[0]->out().substr(0, sessions[0]->out().find('\n') + 1);
    EXPECT_EQ(slurp(sessions[1]->root / "read"), first);
    shells.clear();
    EXPECT_TRUE(nothingleft(before));
}

}  // namespace
}  // namespace kxtest
