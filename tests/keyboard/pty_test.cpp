// The real kavexkey on a real pseudo-terminal. A stand-in xterm first on PATH
// hands the master side to this test, which then plays the window: it types
// keys into the master, reads the echo from it, reads the command lines from
// kavexkey's standard output and closes the master as a closed window would.
//
// Keys are typed one read at a time: after each write the test waits until
// kavexkey has read exactly those bytes (its read count in /proc), so that two
// keys never arrive in one read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Only to stop a broken run from hanging the test; nothing is measured.
constexpr auto Patience = std::chrono::seconds(30);

const std::string P = "kavex: ";
const std::string S7 = "\x1b" "7", R8 = "\x1b" "8";

std::string echoOf(const std::string& s) {
    std::string e;
    for (char c : s) e += std::string(1, c) + S7 + R8;
    return e;
}

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

std::string readAll(int fd) {
    std::string s;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        s.append(buf, n);
    }
    return s;
}

class Session {
public:
    explicit Session(bool listen = true) {
        char tmpl[] = "/tmp/kxkey.XXXXXX";
        dir_ = mkdtemp(tmpl);
        sock_ = dir_ + "/xterm.sock";
        if (listen) {
            lsn_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strncpy(a.sun_path, sock_.c_str(), sizeof a.sun_path - 1);
            EXPECT_EQ(bind(lsn_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            EXPECT_EQ(::listen(lsn_, 1), 0);
        }
        int in[2], out[2], err[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            std::string path = std::string(FAKE_XTERM_DIR) + ":" + std::getenv("PATH");
            setenv("PATH", path.c_str(), 1);
            setenv("KX_FAKE_XTERM_SOCK", sock_.c_str(), 1);
            execl(KAVEXKEY, "kavexkey", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        stdin_ = in[1];  // kept open, never written, as kavex does
        stdout_ = out[0];
        stderr_ = err[0];
    }

    ~Session() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {lsn_, master_, stdin_, stdout_, stderr_})
            if (fd >= 0) close(fd);
        std::remove(sock_.c_str());
        rmdir(dir_.c_str());
    }

    // Takes the master from the stand-in xterm; returns the xterm's arguments.
    std::vector<std::string> acceptMaster() {
        pollfd p{lsn_, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1) {
            ADD_FAILURE() << "the stand-in xterm never called";
            return {};
        }
        int c = accept4(lsn_, nullptr, nullptr, SOCK_CLOEXEC);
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
        all += readAll(c);
        close(c);
        cmsghdr* h = CMSG_FIRSTHDR(&msg);
        if (!h || h->cmsg_type != SCM_RIGHTS) {
            ADD_FAILURE() << "no master descriptor came";
            return {};
        }
        std::memcpy(&master_, CMSG_DATA(h), sizeof(int));
        std::vector<std::string> args;
        std::stringstream ss(all);
        for (std::string a; std::getline(ss, a, '\0');) args.push_back(a);
        return args;
    }

    // Reads the window until `text` has been shown (counting from the last call).
    bool waitScreen(const std::string& text) {
        auto end = Clock::now() + Patience;
        while (screen_.find(text, seen_) == std::string::npos) {
            if (Clock::now() > end) return false;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 100) == 1) {
                char buf[512];
                ssize_t n = read(master_, buf, sizeof buf);
                if (n <= 0) return false;
                screen_.append(buf, n);
            }
        }
        seen_ = screen_.find(text, seen_) + text.size();
        return true;
    }

    long rchar() const {
        std::ifstream io("/proc/" + std::to_string(pid_) + "/io");
        std::string key;
        long v;
        while (io >> key >> v)
            if (key == "rchar:") return v;
        return -1;
    }

    // One key: written to the master and waited for until kavexkey has read it.
    void type(const std::string& key) {
        long before = rchar();
        ASSERT_EQ(write(master_, key.data(), key.size()), static_cast<ssize_t>(key.size()));
        auto end = Clock::now() + Patience;
        while (rchar() < before + static_cast<long>(key.size())) {
            ASSERT_LT(Clock::now(), end) << "kavexkey did not read the key";
            pause();
        }
        ASSERT_EQ(rchar(), before + static_cast<long>(key.size())) << "read more than one key";
    }

    // The whole window output from now until kavexkey has closed its side.
    std::string rest() {
        std::string s = screen_.substr(seen_);
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 30000) != 1) break;
            char buf[512];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) break;  // EIO once the slave is closed
            s.append(buf, n);
        }
        return s;
    }

    void closeWindow() {
        close(master_);
        master_ = -1;
    }

    // Exit status, or -1 when it did not end (it is then killed, so that its
    // output pipes still come to an end).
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

    std::string out() { return readAll(stdout_); }
    std::string err() { return readAll(stderr_); }
    int master() const { return master_; }

private:
    std::string dir_, sock_;
    int lsn_ = -1, master_ = -1, stdin_ = -1, stdout_ = -1, stderr_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string screen_;
    std::size_t seen_ = 0;
};

TEST(KeyboardWindow, OpensItsWindowInRawModeAndSendsFinishedLines) {
    Session s;
    auto args = s.acceptMaster();
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 5),
              (std::vector<std::string>{"-name", "Kavex: Keyboard Commands", "-sb", "-geometry",
                                        "46x7+740+518"}));
    EXPECT_EQ(args[5].substr(0, 2), "-S");
    ASSERT_TRUE(s.waitScreen(P)) << "no prompt";

    termios t{};
    ASSERT_EQ(tcgetattr(s.master(), &t), 0);  // the slave's mode, seen from the master
    EXPECT_FALSE(t.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(t.c_iflag & ICRNL);
    EXPECT_FALSE(t.c_oflag & OPOST);

    s.type("4e00011\n");  // xterm's window-id line: dropped
    for (char c : std::string("show 5")) s.type(std::string(1, c));
    s.type("\r");
    ASSERT_TRUE(s.waitScreen(echoOf("show 5") + "\r\n" + P));
    s.type("\x1b[A");  // Up recalls it
    ASSERT_TRUE(s.waitScreen("\r" + P + "\r" + P + "show 5"));
    s.type("\x02");  // refused: the bell goes to standard error, not to the window
    s.type("\x1b");  // an escape sequence split over reads
    s.type("[");
    s.type("D");
    s.type("\x7f");  // Delete the 5 under the cursor
    s.type("6\r");
    s.type("ab exit\r");
    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_EQ(s.rest(), "\b" + S7 + " " + R8 + "6" + S7 + R8 + "\r\n" + P + "ab exit" + S7 + R8 +
                            "\r\n");
    EXPECT_EQ(s.out(), "show 5\nshow 6\nab exit\n");
    EXPECT_EQ(s.err(), "\a");
}

TEST(KeyboardWindow, EndsWhenItsWindowCloses) {
    struct Case {
        const char* name;
        bool idLine;                    // xterm's window-id line came first
        std::vector<std::string> keys;  // then these keys
    } cases[] = {
        {"at a fresh prompt", true, {}},
        {"with a line half typed", true, {"l", "s"}},
        {"in the middle of an escape sequence", true, {"\x1b"}},
        {"before the window said anything", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.acceptMaster();
        ASSERT_TRUE(s.waitScreen(P));
        if (c.idLine) s.type("4e00011\n");
        for (const auto& k : c.keys) s.type(k);
        s.closeWindow();
        EXPECT_EQ(s.waitExit(), 0) << "kavexkey did not see the end of input";
        EXPECT_EQ(s.out(), "");
    }
}

TEST(KeyboardWindow, EndsWhenTheTerminalProgramCannotStart) {
    Session s(false);  // the stand-in finds no socket and ends at once, like xterm without a display
    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_EQ(s.out(), "");
}

}  // namespace
