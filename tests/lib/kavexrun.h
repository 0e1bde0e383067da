// One run of the real kavex to its quit, in a scratch session laid out by
// scripts/mkworkdir.sh: generated run files in the raw-data directory (bound
// over the configured one inside the test's own PID and mount namespace),
// quiet stand-ins for the windows, the viewers and the three command sources,
// so that the command file alone drives the program. With display false
// kavex runs without one (DISPLAY unset) and starts none of them.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gen/genrun.h"
#include "lib/scratch.h"
#include "lib/workdir.h"

namespace kxrun {

namespace fs = std::filesystem;

// kxtest::await with the longer bound that a whole kavex session needs.
template <class F>
bool await(F done, int seconds = 300, std::chrono::microseconds every = std::chrono::milliseconds(10)) {
    return kxtest::await(done, seconds, every);
}

// True once the child has ended (and is collected, its wait status in
// *status); orphans of earlier runs are collected on the way, the test being
// its namespace's first process.
inline bool ended(pid_t pid, int* status = nullptr) {
    int st = 0;
    bool done = waitpid(pid, &st, WNOHANG) == pid;
    // The child may end between the two looks: then it is among those
    // collected here, and must not be lost.
    int other = 0;
    for (pid_t got; (got = waitpid(-1, &other, WNOHANG)) > 0;)
        if (got == pid) done = true, st = other;
    if (done && status) *status = st;
    return done;
}

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const fs::path& p, const std::string& text, bool exec = false) {
    std::ofstream(p) << text;
    if (exec) fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A map file as the reference-map files hold it: one line of numbers per row.
inline void writemapfile(const fs::path& p, const std::vector<double>& v, int rows, int cols) {
    std::ofstream out(p);
    char buf[32];
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            std::snprintf(buf, sizeof buf, " %.6f", v[i * cols + j]);
            out << buf;
        }
        out << "\n";
    }
}

// The items of a written table: name -> value text (blanks squeezed), comments dropped.
inline std::map<std::string, std::string> tableitems(const std::string& text) {
    std::map<std::string, std::string> items;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::istringstream name(line.substr(0, eq));
        std::string n;
        name >> n;
        std::string value = line.substr(eq + 1);
        value = value.substr(0, value.find('|'));
        std::istringstream words(value);
        std::string w, joined;
        while (words >> w) joined += (joined.empty() ? "" : " ") + w;
        items[n] = joined;
    }
    return items;
}

inline std::vector<double> numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    return v;
}

class Session {
public:
    fs::path dir, work, data;
    bool display = true;  // an X server of the session's own; else DISPLAY is unset

    Session() {
        dir = kxtest::kavexsession("kxanaproc");
        work = dir / "work";
        data = dir / "data";
        spit(dir / "bin" / "kavexkey", "#!/bin/sh\nexec sleep 100000\n", true);
        for (const char* s : {"xterm", "xv"}) fs::copy_file(fs::path(KX_FAKEBIN) / s, dir / "bin" / s);
        // The print spooler notes each job's arguments in lpr.calls.
        spit(dir / "bin" / "lpr", "#!/bin/sh\necho \"$@\" >>'" + (dir / "lpr.calls").string() + "'\ncat >/dev/null\n", true);
    }
    ~Session() {
        // A later session of the same test program binds its own directories there.
        if (bound_) {
            [[maybe_unused]] const int r = std::system("umount '" KAVEX_PATH "' '" KAVEX_BGPATH "'");
        }
        if (!std::getenv("KX_KEEP")) kxtest::removetree(dir);
    }

    void writerun(const kx::gen::RunSpec& r) {
        if (kx::gen::writerun(data.string(), r).empty()) throw std::runtime_error("run file not written");
    }

    // kavex with this command file, in its own PID and mount namespace, until it
    // quits; its exit status (-1 when it did not end within the time limit,
    // which only ends a session that hangs: a loaded machine stretches the
    // paced analyse session to several minutes).
    int run(const std::string& cmdfile) {
        spit(work / "kavex.cmd", cmdfile);
        const std::string S = dir.string();
        spit(dir / "driver.sh",
             "set -e\n" + bindcmds() + (display ? kxtest::xdisplaylines(dir) : std::string("unset DISPLAY\n")) +
             "export PATH='" + S + "/bin:" KAVEX_BIN_DIR ":'\"$PATH\" KX_XTERM_DIR='" + S + "'\n"
             "cd '" + S + "/work'\n"
             "set +e\n"
             "stdbuf -oL -eL timeout 1500 kavex </dev/null >'" + S + "/stdout' 2>'" + S + "/stderr'\n"
             "echo $? >'" + S + "/status'\n");
        const std::string cmd = "unshare -pf --mount-proc sh '" + (dir / "driver.sh").string() + "'";
        if (std::system(cmd.c_str()) != 0 || !fs::exists(dir / "status")) return -1;
        const int status = std::atoi(slurp(dir / "status").c_str());
        return status == 124 ? -1 : status;
    }

    // For a test program that runs in a PID and mount namespace of its own
    // (under unshare -pf --mount-proc): the session's run directories bound
    // over the raw-data directories in that namespace, and kavex started as a
    // child of the test, which may end it when it likes.
    void bindhere() {
        if (std::system(("set -e\n" + bindcmds()).c_str()) != 0) throw std::runtime_error("run directories not bound");
        bound_ = true;
    }
    pid_t start(const std::string& cmdfile) {
        spit(work / "kavex.cmd", cmdfile);
        // The X display of kavex's windows lives as long as this session.
        if (display && !display_) display_.emplace();
        if (display && !display_->ok()) throw std::runtime_error(display_->why());
        const std::string path = (dir / "bin").string() + ":" KAVEX_BIN_DIR ":" + std::getenv("PATH");
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(work.c_str()) != 0) _exit(127);
            setenv("PATH", path.c_str(), 1);
            setenv("KX_XTERM_DIR", dir.c_str(), 1);
            if (!display) unsetenv("DISPLAY");
            if (!std::freopen("/dev/null", "r", stdin) || !std::freopen((dir / "stdout").c_str(), "w", stdout) ||
                !std::freopen((dir / "stderr").c_str(), "w", stderr))
                _exit(127);
            execl(KAVEX_BIN_DIR "/kavex", "kavex", static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }
    // What the log window got so far (the window stand-in's transcript).
    std::string logwindow() {
        std::string t = slurp(dir / "Kavex: Log.out"), r;
        for (std::size_t i = 0; i < t.size(); ++i)
            if (!(t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')) r += t[i];
        return r;
    }

    std::string out() { return slurp(dir / "stdout"); }
    std::string err() { return slurp(dir / "stderr"); }
    std::string log() { return slurp(work / "log.txt"); }
    std::map<std::string, std::string> table(const char* file = "result.tbl") { return tableitems(slurp(work / file)); }
    std::string diag() {
        return "\n--- stdout\n" + out() + "\n--- stderr\n" + err() + "\n--- log.txt\n" + log() + "\n--- kavex.cmd\n" +
               slurp(work / "kavex.cmd");
    }

private:
    bool bound_ = false;  // bindhere bound the run directories in the test's namespace
    std::optional<kxtest::XDisplay> display_;  // the display of a kavex started here
    // Shell lines that bind data/ and refruns/ over the configured directories.
    std::string bindcmds() const {
        const std::string S = dir.string();
        return "mkdir -p '" KAVEX_PATH "' '" KAVEX_BGPATH "'\n"
               "mount --bind '" + S + "/data' '" KAVEX_PATH "'\n"
               "mount --bind '" + S + "/refruns' '" KAVEX_BGPATH "'\n";
    }
};

}  // namespace kxrun
