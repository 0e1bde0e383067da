// Plays the terminal windows of a program under test. The program runs with a
// stand-in xterm first on PATH, which hands each window's pseudo-terminal
// master (and its own arguments) to the test over a Unix socket; the test then
// reads what each window is shown and types keys into the keyboard window.
//
// Keys are typed one read at a time: after each write the test waits until
// kavexkey has read exactly those bytes (its read count in /proc), so that two
// keys never arrive in one read, unless they are typed together on purpose.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kxtest {

using Clock = std::chrono::steady_clock;
// Only to stop a broken run from hanging the test; nothing is measured.
constexpr auto Patience = std::chrono::seconds(120);

inline const std::string Prompt = "kavex: ";
inline const std::string KeyboardName = "Kavex: Keyboard Commands";
inline const std::string S7 = "\x1b" "7", R8 = "\x1b" "8";

// The echo of characters typed at the end of the line.
inline std::string echoOf(const std::string& s) {
    std::string e;
    for (char c : s) e += std::string(1, c) + S7 + R8;
    return e;
}

inline void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

inline std::string slurp(const std::string& file) {
    std::ifstream f(file, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// One window: the stand-in xterm's arguments and the master; what it has shown.
struct Window {
    std::vector<std::string> args;
    int fd = -1;
    std::string screen;
    std::size_t seen = 0;

    // Reads until `text` has been shown (counting from the last call).
    bool waitFor(const std::string& text) {
        auto end = Clock::now() + Patience;
        while (screen.find(text, seen) == std::string::npos) {
            if (Clock::now() > end || !readSome(100)) return false;
        }
        seen = screen.find(text, seen) + text.size();
        return true;
    }
    // Everything shown from the last waitFor until the program closed its side.
    std::string rest() {
        while (readSome(30000)) {
        }
        return screen.substr(seen);
    }
    // false at the end (EIO once the slave side is closed) or after `ms` without input.
    bool readSome(int ms) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, ms);
        if (r == 0) return ms < 1000;  // short polls go on waiting
        char buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        screen.append(buf, n);
        return true;
    }
};

class Session {
public:
    // Starts `program` in `cwd` (empty: here); with `listen` false no window
    // can be had (the stand-in finds nobody and ends, like xterm without a display).
    // `args` are the program's arguments.
    explicit Session(const std::string& program, const std::string& cwd = "", bool listen = true,
                     const std::vector<std::string>& args = {}) {
        char tmpl[] = "/tmp/kxkey.XXXXXX";
        dir_ = mkdtemp(tmpl);
        sock_ = dir_ + "/xterm.sock";
        if (listen) {
            lsn_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strncpy(a.sun_path, sock_.c_str(), sizeof a.sun_path - 1);
            EXPECT_EQ(bind(lsn_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            EXPECT_EQ(::listen(lsn_, 8), 0);
        }
        int in[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        const std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            for (auto [file, to] : {std::pair{&out, 1}, std::pair{&err, 2}}) {
                int fd = open(file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                dup2(fd, to);
            }
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
            std::string path = std::string(FAKE_XTERM_DIR) + ":" + BIN_DIR + ":" + std::getenv("PATH");
            setenv("PATH", path.c_str(), 1);
            setenv("KX_FAKE_XTERM_SOCK", sock_.c_str(), 1);
            unsetenv("DISPLAY");
            // kavex itself needs the test's display (the windows are still the stand-in's).
            if (const char* d = std::getenv("KX_TEST_DISPLAY")) setenv("DISPLAY", d, 1);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        stdin_ = in[1];  // kept open, never written, as kavex does
    }

    ~Session() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (auto& [name, w] : windows_)
            if (w.fd >= 0) close(w.fd);
        for (int fd : {lsn_, stdin_})
            if (fd >= 0) close(fd);
        for (const char* f : {"/xterm.sock", "/stdout", "/stderr"}) std::remove((dir_ + f).c_str());
        rmdir(dir_.c_str());
    }

    // Takes `n` windows from the stand-in xterm; they are known by the value of -name.
    bool acceptWindows(int n) {
        for (int i = 0; i < n; ++i) {
            pollfd p{lsn_, POLLIN, 0};
            if (poll(&p, 1, 30000) != 1) return false;
            Window w = receive(accept4(lsn_, nullptr, nullptr, SOCK_CLOEXEC));
            if (w.fd < 0) return false;
            std::string name = w.args.size() > 1 ? w.args[1] : "";
            windows_[name] = std::move(w);
        }
        return true;
    }

    Window& window(const std::string& name) { return windows_[name]; }
    Window& keyboard() { return windows_[KeyboardName]; }

    // One key into the keyboard window, waited for until kavexkey has read it.
    void type(const std::string& key) {
        long before = rchar();
        ASSERT_GE(before, 0) << "no kavexkey process";
        const int fd = keyboard().fd;
        ASSERT_EQ(write(fd, key.data(), key.size()), static_cast<ssize_t>(key.size()));
        auto end = Clock::now() + Patience;
        long now;
        // A process that is gone (-1) has read its last key and ended.
        while ((now = rchar()) >= 0 && now < before + static_cast<long>(key.size())) {
            ASSERT_LT(Clock::now(), end) << "kavexkey did not read the key";
            pause();
        }
        if (now >= 0) {
            ASSERT_EQ(now, before + static_cast<long>(key.size())) << "read more than one key";
        }
    }
    // Several keys in one write, taken by kavexkey in one read: as they come
    // when typed quickly on a loaded machine, or pasted. The write waits until
    // kavexkey waits in its read, so that nothing of an earlier read is counted.
    void typeTogether(const std::string& keys) {
        auto end = Clock::now() + Patience;
        while (!inRead()) {
            ASSERT_LT(Clock::now(), end) << "kavexkey never waited for a key";
            pause();
        }
        const long reads = ioField("syscr:");
        type(keys);
        if (ioField("syscr:") >= 0) {
            EXPECT_EQ(ioField("syscr:"), reads + 1) << "the keys came in more than one read";
        }
    }
    void typeEach(const std::string& keys) {
        for (char c : keys) type(std::string(1, c));
    }

    void closeWindow(const std::string& name) {
        Window& w = windows_[name];
        close(w.fd);
        w.fd = -1;
    }

    // Exit status, or -1 when it did not end (it is then killed).
    int waitExit() {
        auto end = Clock::now() + Patience;
        int st = 0;
        while (waitpid(pid_, &st, WNOHANG) == 0) {
            if (Clock::now() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                exited_ = true;
                return -1;
            }
            pause();
        }
        exited_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }

    // Whether a terminal program has asked to hand over a window not yet taken.
    bool windowWaiting() {
        pollfd p{lsn_, POLLIN, 0};
        return lsn_ >= 0 && poll(&p, 1, 0) == 1;
    }

    std::string out() const { return slurp(dir_ + "/stdout"); }
    std::string err() const { return slurp(dir_ + "/stderr"); }

    // The kavexkey process: the program itself, or one that it started.
    pid_t keyPid() {
        if (keyPid_ > 0) return keyPid_;
        if (DIR* d = opendir("/proc")) {
            while (dirent* e = readdir(d)) {
                std::string comm = slurp(std::string("/proc/") + e->d_name + "/comm");
                if (comm == "kavexkey\n") keyPid_ = std::atoi(e->d_name);
            }
            closedir(d);
        }
        return keyPid_;
    }

    static bool alive(pid_t pid) {
        std::string st = slurp("/proc/" + std::to_string(pid) + "/stat");
        std::size_t p = st.rfind(')');
        return p != std::string::npos && st.size() > p + 2 && st[p + 2] != 'Z';
    }

private:
    long rchar() { return ioField("rchar:"); }

    // One count of kavexkey's /proc io file (rchar: bytes read, syscr: reads);
    // -1 when it is gone.
    long ioField(const std::string& field) {
        std::ifstream io("/proc/" + std::to_string(keyPid()) + "/io");
        std::string key;
        long v;
        while (io >> key >> v)
            if (key == field) return v;
        return -1;
    }

    // kavexkey waits in a read (its system call, seen in /proc, is read).
    bool inRead() {
        std::ifstream sc("/proc/" + std::to_string(keyPid()) + "/syscall");
        long nr = -1;
        return (sc >> nr) && nr == SYS_read;
    }

    static Window receive(int c) {
        Window w;
        char data[4096];
        alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int))];
        iovec iov{data, sizeof data};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = ctl;
        msg.msg_controllen = sizeof ctl;
        ssize_t n = recvmsg(c, &msg, MSG_CMSG_CLOEXEC);
        std::string all(data, n > 0 ? n : 0);
        for (;;) {
            ssize_t m = read(c, data, sizeof data);
            if (m <= 0) break;
            all.append(data, m);
        }
        close(c);
        cmsghdr* h = CMSG_FIRSTHDR(&msg);
        if (h && h->cmsg_type == SCM_RIGHTS) std::memcpy(&w.fd, CMSG_DATA(h), sizeof(int));
        std::stringstream ss(all);
        for (std::string a; std::getline(ss, a, '\0');) w.args.push_back(a);
        return w;
    }

    std::string dir_, sock_;
    int lsn_ = -1, stdin_ = -1;
    pid_t pid_ = -1, keyPid_ = -1;
    bool exited_ = false;
    std::map<std::string, Window> windows_;
};

}  // namespace kxtest
