// Child programs, process lookup and ending, and terminal windows, run for real.
// The program runs in its own PID namespace (it is process 1 there), so that a
// lookup by command line sees only what these tests started, and nothing they
// start outlives them. Stand-ins first on PATH: an xterm that keeps a
// transcript of its window, and a keyboard source.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>

#include "lib/realworld.h"
#include "lib/scratch.h"
#include "platform/files.h"
#include "platform/proc.h"
#include "platform/processes.h"
#include "platform/sources.h"
#include "platform/term.h"
#include "util/text.h"

namespace {

using kx::Text;
namespace fs = std::filesystem;

// Starts `prog` as a process whose listed command line is exactly `line`
// followed by " 1000", its arguments the words of line, in the directory `cwd`
// (ours when empty), of the user `uid` (ours when -1). It waits until it is
// ended. Returns once the program runs, or with why it could not be started
// (the child reports a failed step through a pipe that a good exec closes).
Text launch(const Text& prog, const Text& line, const Text& cwd, int uid, pid_t& pid) {
    std::vector<Text> words;
    for (std::size_t p = 0; p <= line.size();) {
        const std::size_t e = std::min(line.find(' ', p), line.size());
        words.push_back(line.substr(p, e - p));
        p = e + 1;
    }
    words.push_back("1000");
    std::vector<char*> argv;
    for (Text& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return Text("no pipe: ") + std::strerror(errno);
    pid = fork();
    if (pid < 0) {
        const Text why = Text("cannot fork: ") + std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return why;
    }
    if (pid == 0) {
        const auto fail = [&](int step) {
            const int e[2] = {step, errno};
            (void)!write(report[1], e, sizeof e);
            _exit(126);
        };
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) fail(0);
        if (uid >= 0 && setuid(static_cast<uid_t>(uid)) != 0) fail(1);
        execv(prog.c_str(), argv.data());
        fail(2);
    }
    close(report[1]);
    int e[2] = {0, 0};
    ssize_t n;
    while ((n = read(report[0], e, sizeof e)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (n == 0) return Text();
    waitpid(pid, nullptr, 0);
    if (n != static_cast<ssize_t>(sizeof e)) return "the child ended before it could say why";
    const Text what = e[0] == 0 ? "cannot enter " + cwd
                    : e[0] == 1 ? "cannot become user " + std::to_string(uid)
                                : "cannot run " + prog + (uid >= 0 ? " as user " + std::to_string(uid) : Text());
    return what + ": " + std::strerror(e[1]);
}

// The wait program under `line` (see launch); one that cannot be started is
// a failure at once, said with its reason.
pid_t startnamed(const Text& line, const Text& cwd = Text(), int uid = -1) {
    pid_t pid = 0;
    const Text why = launch(KX_WAITPROG, line, cwd, uid, pid);
    if (!why.empty()) ADD_FAILURE() << "stand-in \"" << line << "\" not started: " << why;
    return pid;
}

// The wait program run as another user. The build folder may stand where that
// user cannot enter (a clone in a home folder of mode 700), so the user gets a
// copy of its own in a scratch folder of mode 755 in the temporary folder, or
// else in /tmp, /var/tmp or /dev/shm (the first may be unreachable, or on a
// file system mounted noexec). The copy is removed with this.
class Stranger {
public:
    pid_t pid = 0;
    Text why;  // empty when it runs; else why no folder would do

    Stranger(const Text& line, int uid) {
        std::vector<fs::path> places;
        std::error_code ec;
        if (const fs::path t = fs::temp_directory_path(ec); !ec) places.push_back(t);
        for (const char* p : {"/tmp", "/var/tmp", "/dev/shm"})
            if (std::find(places.begin(), places.end(), fs::path(p)) == places.end()) places.push_back(p);
        for (const fs::path& place : places) {
            Text tmpl = (place / "kxstrangerXXXXXX").string();
            if (mkdtemp(tmpl.data()) == nullptr) {
                why += "\n  " + place.string() + ": no scratch folder: " + std::strerror(errno);
                continue;
            }
            dir_ = tmpl;
            const fs::path prog = dir_ / "wait";
            Text step;
            if (chmod(dir_.c_str(), 0755) != 0)
                step = Text("cannot open the scratch folder to others: ") + std::strerror(errno);
            else if (fs::copy_file(KX_WAITPROG, prog, ec); ec)
                step = "cannot copy the wait program: " + ec.message();
            else if (chmod(prog.c_str(), 0755) != 0)
                step = Text("cannot make the copy runnable: ") + std::strerror(errno);
            else
                step = launch(prog.string(), line, Text(), uid, pid);
            if (step.empty()) {
                why.clear();
                return;
            }
            why += "\n  " + place.string() + ": " + step;
            fs::remove_all(dir_, ec);
            dir_.clear();
            pid = 0;
        }
    }
    ~Stranger() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    Stranger(const Stranger&) = delete;
    Stranger& operator=(const Stranger&) = delete;

private:
    fs::path dir_;
};

// The first process whose command line (arguments joined by blanks) holds part; 0 for none.
pid_t findpid(const Text& part) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const Text n = e.path().filename();
        if (n.find_first_not_of("0123456789") != Text::npos) continue;
        Text cmd = kxtest::slurp(e.path() / "cmdline");
        for (char& c : cmd)
            if (c == '\0') c = ' ';
        if (cmd.find(part) != Text::npos) return static_cast<pid_t>(std::stol(n));
    }
    return 0;
}

// Running, and not merely waiting to be collected.
bool alive(pid_t pid) {
    const Text stat = kxtest::slurp("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != Text::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Stopped by a signal (its state T).
bool stopped(pid_t pid) {
    const Text stat = kxtest::slurp("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != Text::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

bool endedbyterm(pid_t pid) {
    int st = 0;
    return waitpid(pid, &st, 0) == pid && WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM;
}

std::vector<long> pids(const kx::Num& n) { return std::vector<long>(n.v.begin(), n.v.end()); }

// Reads a non-blocking pipe until `want` has arrived (or the patience runs out).
Text readuntil(int fd, const Text& want) {
    Text got;
    kxtest::await([&] {
        got += kx::readfile(fd);
        return got.find(want) != Text::npos;
    });
    return got;
}

class Proc : public kxtest::Scratch {
protected:
    Text oldpath;
    void SetUp() override {
        if (getpid() != 1) GTEST_SKIP() << "runs only in its own PID namespace (unshare -pf --mount-proc)";
        Scratch::SetUp();
        oldpath = std::getenv("PATH");
        setenv("PATH", (Text(KX_FAKEBIN) + ":" + oldpath).c_str(), 1);
        setenv("KX_XTERM_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        if (getpid() != 1) return;
        setenv("PATH", oldpath.c_str(), 1);
        Scratch::TearDown();
    }
};

const Text XvRadial = "xv -name \"Kavex: I(q)\" radial.ps -acrop -rotate -90 -ge 591x310+10+428 -poll -im -ig +2000+0";
const Text XvMap = "xv -name \"Kavex: I(x,y)\" runmap.ps -acrop -raw -ge 395x395+10+10 -poll -im -ig +2000+0";

TEST_F(Proc, LookupFindsOnlyOurOwnLinesHoldingTheTextAndEndingSparesTheRest) {
    const Text radialline = "xv -name Kavex: I(q) radial.ps -acrop -rotate -90 -ge 591x310+10+428 -poll -im -ig +2000+0";
    fs::create_directories(dir / "other");
    const pid_t radial = startnamed(radialline);
    const pid_t map = startnamed("xv -name Kavex: I(x,y) runmap.ps -acrop -raw -ge 395x395+10+10 -poll -im -ig +2000+0");
    // Differs from the radial viewer only after column 55: not told apart.
    const pid_t late = startnamed("xv -name Kavex: I(q) radial.ps -acrop -rotate -90 -ge 591x310+99+99 -other");
    const pid_t control = startnamed("/bin/sh ../TclTk/kavex_control.wsh");
    // A word in a program's path loses it no more.
    const pid_t greps = startnamed("/opt/grep/bin/wish ../TclTk/kavex_control.wsh");
    const pid_t key = startnamed("kavexkey");
    const pid_t xkey = startnamed("xkavexkey");
    const pid_t help = startnamed("/bin/sh ../TclTk/kavex_help.wsh");
    // Another session's: the same lines in another working directory, or of another user in ours.
    const pid_t elsewhere = startnamed(radialline, (dir / "other").string());
    const pid_t keyelsewhere = startnamed("kavexkey", (dir / "other").string());
    const Stranger stranger("/bin/sh ../TclTk/kavex_help.wsh", 65534);
    // Without a copy that the other user can run, that case alone is left out (and said below).
    std::vector<pid_t> all = {radial, map, late, control, greps, key, xkey, help, elsewhere, keyelsewhere};
    if (stranger.why.empty()) all.push_back(stranger.pid);
    ASSERT_FALSE(HasFailure()) << "a stand-in did not start";
    ASSERT_TRUE(kxtest::await([&] { return std::all_of(all.begin(), all.end(), [](pid_t p) {
        return kxtest::slurp("/proc/" + std::to_string(p) + "/cmdline").find("1000") != Text::npos; }); }));

    struct Case {
        Text lookup;
        std::vector<long> found;
    } cases[] = {
        {XvRadial, {radial, late}},
        {XvMap, {map}},
        {kx::CwCmd, {control, greps}},
        {kx::HwCmd, {help}},
        {kx::CkCmd, {key}},  // the blank that ends the number field comes before the name
        {"no program runs like this", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(pids(kx::getprocn(c.lookup)), c.found) << c.lookup;

    // The scratch file holds the lines that matched.
    kx::getprocn(kx::CwCmd);
    char procn[256];
    std::snprintf(procn, sizeof procn, "%5d /bin/sh ../TclTk/kavex_control.wsh 1000\n%5d /opt/grep/bin/wish ../TclTk/kavex_control.wsh 1000\n",
                  control, greps);
    EXPECT_EQ(kxtest::slurp("procn"), procn);

    kx::killproc(kx::getprocn(kx::CwCmd));
    EXPECT_TRUE(endedbyterm(control));
    EXPECT_TRUE(endedbyterm(greps));
    kx::killproc(kx::getprocn(XvRadial));
    EXPECT_TRUE(endedbyterm(radial));
    EXPECT_TRUE(endedbyterm(late));
    std::vector<pid_t> rest = {map, key, xkey, help, elsewhere, keyelsewhere};
    if (stranger.why.empty()) rest.push_back(stranger.pid);
    for (pid_t p : rest) EXPECT_TRUE(alive(p)) << p;
    EXPECT_TRUE(kx::getprocn(kx::CwCmd).empty());
    EXPECT_EQ(kxtest::slurp("procn"), "");

    // Nothing found: nothing ended, nothing printed.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    kx::killproc(kx::getprocn("no program runs like this"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (pid_t p : rest) {
        EXPECT_TRUE(alive(p)) << p;
        if (p == stranger.pid) continue;  // ended with its copy
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
    }
    if (!stranger.why.empty())
        GTEST_SKIP() << "the rest passed; another user's line in our directory was not tried: user 65534 could run no copy of the wait program:"
                     << stranger.why;
}

// Editors, pagers and man that name our programs, beside our programs as they
// run: each lookup takes exactly ours, and ending them leaves the others.
TEST_F(Proc, LookupLeavesProgramsThatOnlyNameOurs) {
    const Text title = "xv -name Kavex: Title -acrop kavextitle.ps -gsres 100 -rotate -90 -geom 428x93+609+10 -im -ig +2000+200";
    const pid_t mine[] = {
        startnamed(title),
        startnamed("tclsh /opt/kavex/bin/xv -name Kavex: Title -acrop kavextitle.ps -gsres 100 -rotate -90"),
        startnamed("wish ../TclTk/kavex_help.wsh"),
        startnamed("sh -c ../TclTk/kavex_control.wsh"),
        startnamed("/opt/kavex/bin/kavexkey"),
    };
    const pid_t others[] = {
        startnamed("man kavexkey"),
        startnamed("vi ../TclTk/kavex_help.wsh"),
        startnamed("less xv.log"),
        startnamed("/usr/bin/vim -R ../TclTk/kavex_control.wsh"),
        startnamed("less " + title),
    };
    ASSERT_FALSE(HasFailure()) << "a stand-in did not start";
    ASSERT_TRUE(kxtest::await([&] {
        for (const pid_t* set : {mine, others})
            for (int i = 0; i < 5; ++i)
                if (kxtest::slurp("/proc/" + std::to_string(set[i]) + "/cmdline").find("1000") == Text::npos)
                    return false;
        return true;
    }));
    const Text lookups[] = {kx::lookuptext(title), kx::HwCmd, kx::CwCmd, kx::CkCmd};
    const std::vector<long> want[] = {{mine[0], mine[1]}, {mine[2]}, {mine[3]}, {mine[4]}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pids(kx::getprocn(lookups[i])), want[i]) << lookups[i];
    for (const Text& l : lookups) kx::killproc(kx::getprocn(l));
    for (pid_t p : mine) EXPECT_TRUE(endedbyterm(p)) << p;
    for (pid_t p : others) {
        EXPECT_TRUE(alive(p)) << p;
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
    }
}

// A process between two programs shows no command line for a moment (exec
// has replaced its memory and not yet laid out the new program's arguments):
// a lookup waits for it rather than miss a viewer that is just being started.
// Here an empty file bound over its command line stands for that moment, and
// is taken away once the lookup has come back to look at it again. One that
// never shows a command line is not found, and the lookup still returns.
TEST_F(Proc, AProgramBetweenTwoProgramsIsFoundOnceItShowsItsCommandLine) {
    const Text mapline = "xv -name Kavex: I(x,y) runmap.ps -acrop -raw -ge 395x395+10+10 -poll -im -ig +2000+0";
    const Text paramline = "xv -name Kavex: Parameters param.ps -acrop -raw -ge +413+10 -poll -im -ig +2000+0";
    const pid_t changing = startnamed(mapline);
    const pid_t blank = startnamed(paramline);
    ASSERT_FALSE(HasFailure()) << "a stand-in did not start";
    const auto cmdline = [](pid_t p) { return "/proc/" + std::to_string(p) + "/cmdline"; };
    ASSERT_TRUE(kxtest::await([&] {
        return kxtest::slurp(cmdline(changing)).find("1000") != Text::npos &&
               kxtest::slurp(cmdline(blank)).find("1000") != Text::npos;
    }));
    const fs::path empty[] = {dir / "empty.map", dir / "empty.param"};
    for (const fs::path& e : empty) kxtest::spit(e, "");
    // Each open of the map viewer's command line is one event here.
    const int opens = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    ASSERT_GE(inotify_add_watch(opens, empty[0].c_str(), IN_OPEN), 0);
    ASSERT_EQ(mount(empty[0].c_str(), cmdline(changing).c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(mount(empty[1].c_str(), cmdline(blank).c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    int done[2];
    ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
    std::thread shows([&] {
        // Its first look, then a look again: the lookup is waiting for it.
        for (int seen = 0; seen < 2;) {
            pollfd fds[2] = {{opens, POLLIN, 0}, {done[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents) break;
            alignas(inotify_event) char buf[4096];
            const ssize_t n = read(opens, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->mask & IN_OPEN) ++seen;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        umount2(cmdline(changing).c_str(), MNT_DETACH);
    });
    const std::vector<long> found = pids(kx::getprocn(mapline));
    const std::vector<long> none = pids(kx::getprocn(paramline));
    ASSERT_EQ(write(done[1], "x", 1), 1);
    shows.join();
    umount2(cmdline(blank).c_str(), MNT_DETACH);
    for (int fd : {opens, done[0], done[1]}) close(fd);
    EXPECT_EQ(found, std::vector<long>{changing});
    EXPECT_EQ(none, std::vector<long>{});
    EXPECT_EQ(pids(kx::getprocn(paramline)), std::vector<long>{blank});
    for (pid_t p : {changing, blank}) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
    }
}

TEST_F(Proc, NeverEndsInitAGroupOrItself) {
    const pid_t bystander = startnamed("bystander");
    const pid_t target = startnamed("target");
    ASSERT_FALSE(HasFailure()) << "a stand-in did not start";
    ASSERT_TRUE(kxtest::await([&] { return alive(bystander) && alive(target); }));
    // "kill 0" would end our whole process group, "kill -1" every process.
    kx::killproc(kx::Num::vector({0, -1, 1, static_cast<double>(getpid()), -5}, kx::Elt::Int));
    kx::killproc(kx::Num::vector({0, static_cast<double>(target), -1}, kx::Elt::Int));
    EXPECT_TRUE(endedbyterm(target));
    EXPECT_TRUE(alive(bystander));
    kill(bystander, SIGKILL);
    waitpid(bystander, nullptr, 0);
}

// Ending says nothing, on either output: a process that ended between its
// lookup and the kill is no failure of quit's.
TEST_F(Proc, EndingWhatHasGoneMeanwhileSaysNothing) {
    const pid_t gone = startnamed("gone");
    const pid_t target = startnamed("target");
    ASSERT_FALSE(HasFailure()) << "a stand-in did not start";
    kill(gone, SIGKILL);
    waitpid(gone, nullptr, 0);
    std::fflush(nullptr);
    const int saved[2] = {dup(1), dup(2)};
    for (int fd : {1, 2}) {
        const int to = open((dir / ("said." + std::to_string(fd))).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(to, fd);
        close(to);
    }
    kx::killproc(kx::Num::vector({static_cast<double>(gone), static_cast<double>(target)}, kx::Elt::Int));
    std::fflush(nullptr);
    for (int fd : {1, 2}) {
        dup2(saved[fd - 1], fd);
        close(saved[fd - 1]);
    }
    EXPECT_TRUE(endedbyterm(target));
    EXPECT_EQ(kxtest::slurp(dir / "said.1"), "");
    EXPECT_EQ(kxtest::slurp(dir / "said.2"), "");
}

// A program that does not go on the termination request (it ignores it) is
// killed once killproc has waited for it a while, beside one that goes at
// once: what quit ends never outlives the session.
TEST_F(Proc, WhatDoesNotGoOnTheRequestIsKilled) {
    struct sigaction ign{}, old{};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGTERM, &ign, &old);  // for the one started now: it keeps that through its exec
    const pid_t stubborn = startnamed("stubborn");
    sigaction(SIGTERM, &old, nullptr);
    const pid_t willing = startnamed("willing");
    ASSERT_FALSE(HasFailure()) << "a stand-in did not start";
    kx::killproc(kx::Num::vector({static_cast<double>(stubborn), static_cast<double>(willing)}, kx::Elt::Int));
    EXPECT_TRUE(endedbyterm(willing));
    int st = 0;
    const bool ended = kxtest::await([&] { return waitpid(stubborn, &st, WNOHANG) == stubborn; }, 30);
    EXPECT_TRUE(ended) << "still running after killproc";
    EXPECT_TRUE(ended && WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << st;
    if (!ended) {
        kill(stubborn, SIGKILL);
        waitpid(stubborn, nullptr, 0);
    }
}

TEST_F(Proc, SpawnSelectsBlockingPerEnd) {
    struct Case {
        Text sel;
        bool inblocks, outblocks;
    } cases[] = {{"00ib01on", true, false}, {"00in01on", false, false}, {"00ib01ob", true, true}};
    for (const Case& c : cases) {
        const std::vector<int> fd = kx::spawn(c.sel, "cat >/dev/null");
        ASSERT_EQ(fd.size(), 2u);
        EXPECT_EQ((fcntl(fd[0], F_GETFL) & O_NONBLOCK) == 0, c.inblocks) << c.sel;
        EXPECT_EQ((fcntl(fd[1], F_GETFL) & O_NONBLOCK) == 0, c.outblocks) << c.sel;
        EXPECT_EQ(fcntl(fd[0], F_GETFL) & O_ACCMODE, O_WRONLY);
        EXPECT_EQ(fcntl(fd[1], F_GETFL) & O_ACCMODE, O_RDONLY);
        // Ours only: no later child inherits them.
        EXPECT_TRUE(fcntl(fd[0], F_GETFD) & FD_CLOEXEC);
        EXPECT_TRUE(fcntl(fd[1], F_GETFD) & FD_CLOEXEC);
        kx::close(fd);  // cat sees the end of its input and ends
    }
    // One selected descriptor gives one end.
    const std::vector<int> one = kx::spawn("01on", "echo one");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(readuntil(one[0], "one\n"), "one\n");
    kx::close(one);
}

TEST_F(Proc, ReadsNeverWaitAndAnEndedSourceFallsSilent) {
    // Three lines written between two reads all come in the next, in order;
    // then the source waits on its standard input, where nothing arrives.
    const std::vector<int> fd =
        kx::spawn("00ib01on", "printf 'a\\nb\\nc\\n'; touch written; read x; echo \"end of input:$x\"");
    ASSERT_TRUE(kxtest::await([] { return fs::exists("written"); }));
    EXPECT_EQ(kx::readfile(fd[1]), "a\nb\nc\n");
    // Waiting on us, it has nothing to give: the read comes back empty.
    EXPECT_EQ(kx::readfile(fd[1]), "");
    EXPECT_EQ(kx::readfile(fd[1]), "");
    // Its input stays open until we close our end.
    kx::close(std::vector<int>{fd[0]});
    EXPECT_EQ(readuntil(fd[1], "end of input:\n"), "end of input:\n");
    // Ended: silent at every later read.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kx::readfile(fd[1]), "");
    kx::close(std::vector<int>{fd[1]});
}

TEST_F(Proc, AMissingProgramIsASilentSource) {
    testing::internal::CaptureStderr();
    const std::vector<int> fd = kx::spawn("00ib01on", kx::HwCmd);
    // The end of input comes once the shell has given up; nothing came before it.
    Text got;
    ASSERT_TRUE(kxtest::await([&] {
        char buf[256];
        const ssize_t n = read(fd[1], buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        return n == 0;
    }));
    kx::close(fd);
    const Text err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, "");
    EXPECT_NE(err.find("kavex_help.wsh"), Text::npos) << err;
}

// The command sources as kavex starts them, with scripts in ../TclTk and a
// keyboard stand-in found by the shell's command search.
class Sources : public Proc {
protected:
    void SetUp() override {
        Proc::SetUp();
        if (IsSkipped()) return;
        fs::create_directories(dir / "TclTk");
        fs::create_directories(dir / "work");
        script("kavex_help.wsh", "printf 'show '; touch hw.ready; read x");
        script("kavex_control.wsh", "printf '12\\n'; touch cw.ready; read x");
        setenv("KX_SOURCE_LINE", "set a = 1", 1);
        fs::current_path(dir / "work");
    }
    void script(const Text& name, const Text& body) {
        const fs::path p = dir / "TclTk" / name;
        kxtest::spit(p, "#!/bin/sh\n" + body + "\n");
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    }
};

TEST_F(Sources, ReadInFixedOrderFoundByTheirTextsEndedApartAndCollected) {
    kx::CmdSources s = kx::startsources();
    ASSERT_EQ(s.FdHw.size(), 2u);
    ASSERT_EQ(s.FdCw.size(), 2u);
    ASSERT_EQ(s.FdCk.size(), 2u);
    ASSERT_TRUE(kxtest::await([] { return fs::exists("hw.ready") && fs::exists("cw.ready") && fs::exists("ck.ready"); }));
    // Help's unfinished line runs on into control's: one pass, one joined text.
    EXPECT_EQ(kx::readsources(s, kxtest::realworld().readfd), "show 12\nset a = 1\n");
    EXPECT_EQ(kx::readsources(s, kxtest::realworld().readfd), "");

    EXPECT_FALSE(kx::getprocn(kx::HwCmd).empty());
    EXPECT_FALSE(kx::getprocn(kx::CkCmd).empty());
    const kx::Num cw = kx::getprocn(kx::CwCmd);
    ASSERT_FALSE(cw.empty());
    const pid_t cwchild = s.Children[1];
    ASSERT_GT(cwchild, 0);
    kx::killproc(cw);
    EXPECT_TRUE(kxtest::await([] { return kx::getprocn(kx::CwCmd).empty(); }));
    // The other two run on; the ended one is silent and its pipe reads empty,
    // and our child that ran it is collected by a read, not left a zombie.
    EXPECT_FALSE(kx::getprocn(kx::HwCmd).empty());
    EXPECT_FALSE(kx::getprocn(kx::CkCmd).empty());
    EXPECT_TRUE(kxtest::await([&] { return kx::readsources(s, kxtest::realworld().readfd).empty() && s.Children[1] == 0; }));
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(cwchild)));
    EXPECT_GT(s.Children[0], 0);
    EXPECT_GT(s.Children[2], 0);
    // A shell command still gets its own child's status.
    EXPECT_EQ(kx::shell("exit 3"), 3 << 8);

    // Closing our ends is the end of their input: the others end by themselves.
    std::vector<int> all = s.FdHw;
    all.insert(all.end(), s.FdCw.begin(), s.FdCw.end());
    all.insert(all.end(), s.FdCk.begin(), s.FdCk.end());
    EXPECT_EQ(kx::close(all).size(), 6u);
    EXPECT_TRUE(kxtest::await([] { return kx::getprocn(kx::HwCmd).empty() && kx::getprocn(kx::CkCmd).empty(); }));
    EXPECT_TRUE(kxtest::await([&] {
        kx::reapsources(s);
        return s.Children[0] == 0 && s.Children[2] == 0;
    }));
}

const Text XTpeCmd = "xterm -name \"Kavex: Comands pending\" -geometry 46x8+740+388 -sb ";
const Text XTprCmd = "xterm -name \"Kavex: Commands processed\" -geometry 46x12+740+206 -sb ";
const Text XTNuCmd = "xterm -name \"Kavex: Log\" -geometry 17x31+609+206 -sb ";

Text ptsname(int fd) {
    char buf[128];
    return ttyname_r(fd, buf, sizeof buf) == 0 ? Text(buf) : Text();
}

// The pseudo-terminal masters this program holds.
int masters() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const Text to = fs::read_symlink(e.path(), ec).string();
        if (to == "/dev/ptmx" || to == "/dev/pts/ptmx") ++n;
    }
    return n;
}

TEST_F(Proc, ThreeOutputWindowsShowWhatIsWritten) {
    struct Win {
        Text xt, name, text;
        int fd = -1;
    } wins[] = {
        {XTpeCmd, "Kavex: Comands pending", "show 1-3\n"},
        {XTprCmd, "Kavex: Commands processed", "set Log on\nshow 1-3\n"},
        {XTNuCmd, "Kavex: Log", "Shown: 1\n"},
    };
    for (Win& w : wins) w.fd = kx::startoutxt(w.name, "stty -echo ", w.xt, 0).fd;
    // Only the terminal programs hold the masters.
    EXPECT_EQ(masters(), 0);

    std::set<Text> ttys;
    for (Win& w : wins) {
        ASSERT_GE(w.fd, 0) << w.name;
        const Text tty = ptsname(w.fd);
        ttys.insert(tty);
        // Written only: writes do not block. Mode as stty left it.
        EXPECT_TRUE(fcntl(w.fd, F_GETFL) & O_NONBLOCK);
        EXPECT_EQ(fcntl(w.fd, F_GETFL) & O_ACCMODE, O_RDWR);
        termios tio{};
        ASSERT_EQ(tcgetattr(w.fd, &tio), 0);
        EXPECT_FALSE(tio.c_lflag & ECHO) << w.name;
        // The terminal program got the window's options and the slave-mode option.
        ASSERT_TRUE(kxtest::await([&] { return fs::exists(w.name + ".args"); })) << w.name;
        const Text args = kxtest::slurp(w.name + ".args");
        EXPECT_EQ(args.substr(0, args.find("-S")), "-name\n" + w.name + "\n-geometry\n" +
                  w.xt.substr(w.xt.find("-geometry ") + 10, w.xt.find(" -sb") - w.xt.find("-geometry ") - 10) + "\n-sb\n");
        EXPECT_EQ(args.substr(args.find("-S")).substr(0, 2 + tty.size() - 9 + 1), "-S" + tty.substr(9) + "/");
        EXPECT_EQ(kx::writefd(w.fd, w.text), static_cast<long>(w.text.size()));
    }
    EXPECT_EQ(ttys.size(), 3u);  // three pairs
    for (Win& w : wins) kx::close(std::vector<int>{w.fd});
    for (Win& w : wins) {
        ASSERT_TRUE(kxtest::await([&] { return fs::exists(w.name + ".done"); })) << w.name;
        Text want;
        for (char c : w.text) want += c == '\n' ? Text("\r\n") : Text(1, c);
        EXPECT_EQ(kxtest::slurp(w.name + ".out"), want) << w.name;
    }
}

// What kavex starts beside it (the three sources, a window's terminal
// program, a command that ends in "&") runs in a process group of its own,
// out of the terminal's foreground group with kavex: a key typed there
// neither ends nor stops it; quit ends it.
TEST_F(Sources, WhatKavexStartsBesideItRunsInAGroupOfItsOwn) {
    kx::CmdSources s = kx::startsources();
    ASSERT_TRUE(kxtest::await([] { return fs::exists("hw.ready") && fs::exists("cw.ready") && fs::exists("ck.ready"); }));
    const int window = kx::startoutxt("Kavex: Log", "", XTNuCmd, 0).fd;
    ASSERT_GE(window, 0);
    ASSERT_EQ(kx::shell("exec sleep 1000 &"), 0);
    std::vector<long> started;
    for (const Text& look : {kx::HwCmd, kx::CwCmd, kx::CkCmd, Text("xterm -name Kavex: Log"), Text("sleep 1000")}) {
        kx::Num found;
        ASSERT_TRUE(kxtest::await([&] { return !(found = kx::getprocn(look)).empty(); })) << look;
        for (double p : found.v) {
            started.push_back(static_cast<long>(p));
            EXPECT_NE(getpgid(static_cast<pid_t>(p)), getpgrp()) << look;
        }
    }
    kx::killproc(kx::Num::vector(std::vector<double>(started.begin(), started.end()), kx::Elt::Int));
    std::vector<int> all = s.FdHw;
    all.insert(all.end(), s.FdCw.begin(), s.FdCw.end());
    all.insert(all.end(), s.FdCk.begin(), s.FdCk.end());
    all.push_back(window);
    kx::close(all);
    EXPECT_TRUE(kxtest::await([&] {
        kx::reapsources(s);
        return s.Children[0] == 0 && s.Children[1] == 0 && s.Children[2] == 0;
    }));
}

TEST_F(Proc, KeyboardStyleWindowBlocksAndSetsItsOwnMode) {
    testing::internal::CaptureStdout();
    const int fd = kx::startxt("stty raw -echo ", "xterm -name kbd", 1);
    const Text out = testing::internal::GetCapturedStdout();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(out, " ... startxt: x terminal " + ptsname(fd) + " started in mode stty raw -echo \n");
    EXPECT_FALSE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    EXPECT_FALSE(tio.c_lflag & (ECHO | ICANON));
    kx::close(std::vector<int>{fd});
    EXPECT_TRUE(kxtest::await([] { return fs::exists("kbd.done"); }));

    // No mode asked: the slave keeps its default mode, and V 0 prints nothing.
    testing::internal::CaptureStdout();
    const int plain = kx::startxt("", "xterm -name plain", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(tcgetattr(plain, &tio), 0);
    EXPECT_TRUE(tio.c_lflag & ECHO);
    kx::close(std::vector<int>{plain});
    EXPECT_TRUE(kxtest::await([] { return fs::exists("plain.done"); }));

    // The window closed by the user: its slave reads as ended at once.
    const int gone = kx::startxt("stty raw -echo ", "xterm -name gone", 0);
    ASSERT_GE(gone, 0);
    ASSERT_TRUE(kxtest::await([] { return fs::exists("gone.args"); }));
    const pid_t xterm = findpid("-name gone");
    ASSERT_GT(xterm, 0);
    kill(xterm, SIGKILL);
    EXPECT_TRUE(kxtest::await([&] {
        pollfd p{gone, POLLIN, 0};
        return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }));
    EXPECT_EQ(kx::readfd(gone), "");
    kx::close(std::vector<int>{gone});
}

TEST_F(Proc, TheSlaveNeverBecomesTheControllingTerminal) {
    // Only a session leader without a terminal could acquire one by opening it.
    const pid_t leader = fork();
    if (leader == 0) {
        setsid();
        const int fd = kx::startxt("stty -echo ", "xterm -name leader", 0);
        _exit(fd >= 0 && tcgetsid(fd) == -1 && open("/dev/tty", O_RDWR) == -1 ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(waitpid(leader, &st, 0), leader);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

TEST_F(Proc, NoPseudoTerminalToBeHad) {
    // No descriptor left: the pair cannot be opened.
    rlimit old{};
    getrlimit(RLIMIT_NOFILE, &old);
    int lowest = dup(0);
    ::close(lowest);
    rlimit few = old;
    few.rlim_cur = static_cast<rlim_t>(lowest);
    testing::internal::CaptureStdout();
    setrlimit(RLIMIT_NOFILE, &few);
    kx::OutWindow w = kx::startoutxt("Kavex: Log", "stty -echo ", XTNuCmd, 0);
    setrlimit(RLIMIT_NOFILE, &old);
    const Text out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(w.fd, -1);
    EXPECT_EQ(out, " ... startxt: no pseudo-terminal to be had, window not opened: " + Text(std::strerror(EMFILE)) +
                       ": " + XTNuCmd + "\n");
    // Writing to the missing window is told once, and goes on.
    testing::internal::CaptureStderr();
    EXPECT_LT(kx::windowwrite(w, "Shown: 1\n"), 0);
    EXPECT_LT(kx::windowwrite(w, "Shown: 2\n"), 0);
    kx::windowend(w);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[write]: window \"Kavex: Log\" loses what is written: EBADF: window not opened \n"
              "[write]: window \"Kavex: Log\" closed; 2 writes were lost \n");
}

// Writes lines to the window until one is lost (or a bounded number went through).
long writeuntillost(kx::OutWindow& w, const Text& line) {
    long taken = 0;
    while (taken < 100000 && kx::windowwrite(w, line) == static_cast<long>(line.size())) ++taken;
    return taken;
}

TEST_F(Proc, AWindowWithoutItsTerminalProgramIsToldOnceAndNeverStopsTheWriter) {
    // The terminal program ends at once, as when there is no display: with it
    // goes the only master, and the slave hangs up.
    kx::OutWindow w = kx::startoutxt("Kavex: Log", "stty -echo ", "true", 0);
    ASSERT_GE(w.fd, 0);
    // The program runs in the background and holds the master until it has
    // ended; only then does the slave hang up.
    struct pollfd p{w.fd, 0, 0};
    for (int i = 0; i < 1200 && !(poll(&p, 1, 100) == 1 && (p.revents & POLLHUP)); ++i) p.revents = 0;
    ASSERT_TRUE(p.revents & POLLHUP) << "the slave never hung up";
    testing::internal::CaptureStderr();
    writeuntillost(w, Text(200, 'x'));
    for (int i = 0; i < 440; ++i) kx::windowwrite(w, "Shown: 1\n");
    kx::windowend(w);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[write]: window \"Kavex: Log\" loses what is written: EIO: window closed \n"
              "[write]: window \"Kavex: Log\" closed; 441 writes were lost \n");
    kx::close(std::vector<int>{w.fd});
}

TEST_F(Proc, AStoppedWindowIsToldOnceWhenItStopsAndOnceWhenItReadsAgain) {
    // An earlier test's log window may still be closing on a loaded machine:
    // the one stopped below must be this test's own.
    ASSERT_TRUE(kxtest::await([] { return findpid("-name Kavex: Log") == 0; }));
    kx::OutWindow w = kx::startoutxt("Kavex: Log", "stty -echo ", XTNuCmd, 0);
    ASSERT_GE(w.fd, 0);
    ASSERT_TRUE(kxtest::await([] { return fs::exists("Kavex: Log.args"); }));
    const pid_t xterm = findpid("-name Kavex: Log");
    ASSERT_GT(xterm, 0);
    ASSERT_EQ(kx::windowwrite(w, "first\n"), 6);
    kill(xterm, SIGSTOP);
    ASSERT_TRUE(kxtest::await([&] { return stopped(xterm); }));
    // Its window's buffers filled behind the window's back: after a write
    // finds them full, the terminal layer still moves what they hold on
    // towards the stopped program for a moment and makes room again, so they
    // are filled until no room comes back.
    Text filled;
    const Text line = "Shown: 1\n";
    for (std::size_t at = 0;;) {
        ssize_t n;
        while ((n = ::write(w.fd, line.data() + at, line.size() - at)) > 0) {
            filled.append(line, at, static_cast<std::size_t>(n));
            at = (at + static_cast<std::size_t>(n)) % line.size();
        }
        ASSERT_EQ(errno, EAGAIN);
        struct pollfd room{w.fd, POLLOUT, 0};
        if (poll(&room, 1, 500) == 0) break;
    }
    testing::internal::CaptureStderr();
    for (int i = 0; i < 440; ++i) kx::windowwrite(w, "Shown: 2\n");
    const Text stoppedsaid = testing::internal::GetCapturedStderr();
    kill(xterm, SIGCONT);
    EXPECT_EQ(stoppedsaid, "[write]: window \"Kavex: Log\" loses what is written: EAGAIN: window not reading \n");

    testing::internal::CaptureStderr();
    long tries = 0;
    EXPECT_TRUE(kxtest::await([&] {
        ++tries;
        return kx::windowwrite(w, "again\n") == 6;
    }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[write]: window \"Kavex: Log\" shows what is written again; " +
                                                          std::to_string(440 + tries - 1) + " writes were lost \n");
    kx::close(std::vector<int>{w.fd});
    ASSERT_TRUE(kxtest::await([] { return fs::exists("Kavex: Log.done"); }));
    // What was taken while it was stopped, at most part of a line lost, and the line after.
    const Text shown = kxtest::slurp("Kavex: Log.out");
    Text taken1 = "first\r\n";
    for (char c : filled) taken1 += c == '\n' ? Text("\r\n") : Text(1, c);
    EXPECT_EQ(shown.compare(0, taken1.size(), taken1), 0);
    EXPECT_LT(shown.size(), taken1.size() + 10 + 7);
    EXPECT_EQ(shown.substr(shown.size() - 7), "again\r\n");
}

TEST_F(Proc, ChildrenInheritNoneOfOurEnds) {
    const std::vector<int> src = kx::spawn("00ib01on", "read x");
    const int win = kx::startoutxt("Kavex: Log", "stty -echo ", XTNuCmd, 0).fd;
    ASSERT_GE(win, 0);
    std::set<Text> ours;
    for (int fd : src) {
        struct stat st{};
        fstat(fd, &st);
        ours.insert("pipe:[" + std::to_string(st.st_ino) + "]");
    }
    // A shell command, and a later source: the shell it runs, started by this
    // program itself (no copy of it stands between).
    const Text shellfds = "for f in /proc/$$/fd/*; do readlink \"$f\"; done";
    const std::vector<int> later = kx::spawn("00ib01on", shellfds + "; echo $PPID >parent; touch listed");
    ASSERT_TRUE(kxtest::await([] { return fs::exists("listed"); }));
    EXPECT_EQ(kxtest::slurp("parent"), std::to_string(getpid()) + "\n");
    for (const Text& listing : {kx::pipe(shellfds, ""), kx::readfile(later[1])}) {
        EXPECT_NE(listing.find("pipe:["), Text::npos) << listing;  // their own standard input and output
        for (const Text& p : ours) EXPECT_EQ(listing.find(p), Text::npos) << listing;
        EXPECT_EQ(listing.find("ptmx"), Text::npos) << listing;
        EXPECT_EQ(listing.find(ptsname(win)), Text::npos) << listing;
    }
    kx::close(later);
    kx::close(src);
    kx::close(std::vector<int>{win});
    EXPECT_TRUE(kxtest::await([] { return fs::exists("Kavex: Log.done"); }));
}

}  // namespace
