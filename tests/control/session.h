// One run of the real kavex in a scratch session: DIR/work is its working
// directory, DIR/TclTk holds help and control scripts fed from FIFOs, the
// keyboard program is a stand-in fed the same way, and the terminal
// windows are stand-ins that keep transcripts of what each window got.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/scratch.h"
#include "lib/shell.h"

#include "lib/xdisplay.h"

namespace kxtest {

namespace fs = std::filesystem;

// The command lines of the running processes (arguments joined by blanks);
// processes that have ended but are not yet collected have none.
inline std::vector<std::string> processes() {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmd = slurp(e.path() / "cmdline");
        if (cmd.empty()) continue;
        if (cmd.back() == '\0') cmd.pop_back();
        for (char& c : cmd)
            if (c == '\0') c = ' ';
        all.push_back(cmd);
    }
    return all;
}

// A process as these tests look at it: its parent, its state letter ("Z"
// while it waits to be collected), its command line and working directory
// (empty for a zombie).
struct ProcInfo {
    long pid = 0, ppid = 0;
    char state = '?';
    std::string cmd;
    fs::path cwd;
};

inline std::vector<ProcInfo> processinfo() {
    std::vector<ProcInfo> all;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        ProcInfo p;
        p.pid = std::stol(name);
        const std::string stat = slurp(e.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size()) continue;
        p.state = stat[close + 2];
        p.ppid = std::atol(stat.c_str() + close + 4);
        p.cmd = slurp(e.path() / "cmdline");
        if (!p.cmd.empty() && p.cmd.back() == '\0') p.cmd.pop_back();
        for (char& c : p.cmd)
            if (c == '\0') c = ' ';
        std::error_code ec;
        p.cwd = fs::read_symlink(e.path() / "cwd", ec);
        all.push_back(p);
    }
    return all;
}

// The processes working in dir whose command line holds part.
inline std::vector<long> pidsin(const fs::path& dir, const std::string& part) {
    std::vector<long> found;
    const fs::path where = fs::canonical(dir);
    for (const ProcInfo& p : processinfo())
        if (p.cwd == where && p.cmd.find(part) != std::string::npos) found.push_back(p.pid);
    return found;
}

inline bool alive(long pid) {
    for (const ProcInfo& p : processinfo())
        if (p.pid == pid) return p.state != 'Z';
    return false;
}

inline bool running(const std::string& part) {
    for (const std::string& p : processes())
        if (p.find(part) != std::string::npos) return true;
    return false;
}

// Collects ended children; in a PID namespace of its own the test is the
// parent of every orphan.
inline void reap() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

enum Source { Help = 0, Control = 1, Keyboard = 2 };

class Session {
public:
    fs::path root, work, tcl, xt;
    fs::path pathfirst;  // a folder put before the stand-ins on kavex's PATH, when set
    std::pair<rlim_t, rlim_t> nofile{0, 0};  // kavex's soft and hard descriptor limits, when set
    std::vector<std::string> args;           // kavex's arguments
    bool display = true;                     // kavex gets the test's display, else DISPLAY as nodisplay says:
    const char* nodisplay = nullptr;         // unset when null, else this value
    bool standins = true;                    // the windows are the stand-ins: finish waits for their transcripts
    fs::path program;                        // the kavex run, when not the built one (a copy under another name)
    bool ownpidns = false;                   // kavex runs in a PID namespace of its own, as in a container

    // cmdfile: the text of kavex.cmd, none for a start without it.
    explicit Session(std::optional<std::string> cmdfile) {
        std::string tmpl = (fs::temp_directory_path() / "kxloopXXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        root = tmpl;
        work = root / "work";
        tcl = root / "TclTk";
        xt = root / "xterm";
        fs::create_directories(work);
        fs::create_directories(tcl);
        fs::create_directories(xt);
        const char* names[] = {"help", "control", "keyboard"};
        for (int i = 0; i < 3; ++i) {
            const fs::path f = root / (std::string(names[i]) + ".fifo");
            mkfifo(f.c_str(), 0600);
            // Held open for reading and writing: the source's reader never
            // sees the end until the session goes, and we never block.
            fifo_[i] = open(f.c_str(), O_RDWR | O_CLOEXEC);
        }
        for (const char* s : {"help", "control"}) {
            const fs::path p = tcl / (std::string("kavex_") + s + ".wsh");
            spit(p, std::string("#!/bin/sh\n") + "trap 'kill $! 2>/dev/null; exit 0' TERM\n" +
                        "cat \"$KX_SRC_DIR/" + s + ".fifo\" &\nwait\n");
            fs::permissions(p, fs::perms::owner_all);
        }
        if (cmdfile) spit(work / "kavex.cmd", *cmdfile);
        // A working directory as kavex-mkworkdir lays it out (kavex says what a bare one lacks).
        installpages();
    }

    ~Session() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : fifo_) close(fd);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // The page templates and pieces a working directory holds, for showing runs.
    void installpages() {
        for (const auto& e : fs::directory_iterator(fs::path(KX_SOURCE) / "installation/work"))
            if (e.is_regular_file() && e.path().filename() != "kavex.cmd")
                fs::copy_file(e.path(), work / e.path().filename(), fs::copy_options::overwrite_existing);
    }

    void start() {
        if (display) testdisplay();
        const std::string path = (pathfirst.empty() ? std::string() : pathfirst.string() + ":") + KX_FAKEBIN + ":" +
                                 KX_BIN + ":" + std::getenv("PATH");
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(work.c_str()) != 0) _exit(127);
            setenv("PATH", path.c_str(), 1);
            setenv("KX_XTERM_DIR", xt.c_str(), 1);
            setenv("KX_XV_LOG", (root / "xv.log").c_str(), 1);
            setenv("KX_SRC_DIR", root.c_str(), 1);
            if (!display && nodisplay) setenv("DISPLAY", nodisplay, 1);
            if (!display && !nodisplay) unsetenv("DISPLAY");
            if (nofile.second > 0) {
                const struct rlimit rl{nofile.first, nofile.second};
                if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(126);
            }
            const int in = open("/dev/null", O_RDONLY);
            const int out = open((root / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open((root / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            const std::string prog = program.empty() ? std::string(KX_BIN) + "/kavex" : program.string();
            std::string name = fs::path(prog).filename().string();
            std::vector<char*> argv{name.data()};
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            if (ownpidns) inpidns();
            execv(prog.c_str(), argv.data());
            _exit(127);
        }
    }

    // A source writes text (each line in one write).
    void send(Source s, const std::string& text) {
        if (write(fifo_[s], text.data(), text.size()) < 0) std::abort();
    }

    // Waits for kavex to end and the windows to have everything; the exit
    // status, or -1 when it did not end.
    int finish() {
        int status = 0;
        const bool ended = await([&] {
            reap_kavex(status);
            return pid_ <= 0;
        }, 120);
        if (!ended) return -1;
        if (display && standins) await([&] {
            return fs::exists(xt / "Kavex: Comands pending.done") &&
                   fs::exists(xt / "Kavex: Commands processed.done") && fs::exists(xt / "Kavex: Log.done");
        });
        reap();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid() const { return pid_; }
    std::string out() const { return slurp(root / "stdout"); }
    std::string err() const { return slurp(root / "stderr"); }
    std::string file(const std::string& name) const { return slurp(work / name); }
    // What a window got, its line ends as the terminal gives them (CR LF) made plain.
    std::string window(const std::string& title) const {
        std::string t = slurp(xt / (title + ".out")), r;
        for (std::size_t i = 0; i < t.size(); ++i)
            if (!(t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')) r += t[i];
        return r;
    }
    std::string processed() const { return window("Kavex: Commands processed"); }
    std::string logwin() const { return window("Kavex: Log"); }
    std::string pending() const { return window("Kavex: Comands pending"); }
    // What the processed window has got so far (while kavex runs).
    bool processedholds(const std::string& part) const {
        return slurp(xt / "Kavex: Commands processed.out").find(part) != std::string::npos;
    }
    bool logholds(const std::string& part) const {
        return slurp(xt / "Kavex: Log.out").find(part) != std::string::npos;
    }

private:
    // Goes on in a PID namespace of its own, with its own /proc, as kavex in
    // a container: as its first process, which collects every process in it
    // till none is left (kavex's windows end after it) and ends as kavex
    // ended; the process the test started waits for that one and ends as it
    // did, and when it is killed, so is the namespace.
    static void inpidns() {
        if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) _exit(125);
        const pid_t first = fork();
        if (first < 0) _exit(125);
        if (first > 0) _exit(exitof(waitfor(first)));
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
            _exit(125);
        const pid_t kavex = fork();
        if (kavex != 0) {
            int status = 0, st = 0;
            for (pid_t p; (p = wait(&st)) > 0 || errno == EINTR;)
                if (p == kavex) status = st;
            _exit(exitof(status));
        }
    }
    static int waitfor(pid_t pid) {
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        return st;
    }
    static int exitof(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st); }

    void reap_kavex(int& status) {
        if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) pid_ = 0;
    }
    pid_t pid_ = 0;
    int fifo_[3] = {-1, -1, -1};
};

}  // namespace kxtest
