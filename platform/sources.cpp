// Child programs with pipes, and the three command sources of kavex.
#include "platform/sources.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/sys.h"

namespace kx {

namespace {

struct Selected {
    int target = 0;       // the child's descriptor number
    bool childreads = false;
    bool nonblock = false;
    int fds[2] = {-1, -1};  // the pipe: [0] read end, [1] write end
    int childend() const { return childreads ? fds[0] : fds[1]; }
    int ourend() const { return childreads ? fds[1] : fds[0]; }
};

std::vector<Selected> parse(const Text& Sel) {
    std::vector<Selected> out;
    for (std::size_t i = 0; i + 4 <= Sel.size() && out.size() < 11; i += 4) {
        Selected s;
        s.target = (Sel[i] - '0') * 10 + (Sel[i + 1] - '0');
        s.childreads = Sel[i + 2] == 'i';
        s.nonblock = Sel[i + 3] == 'n';
        out.push_back(s);
    }
    return out;
}

[[noreturn]] void childfail(const char* step) {
    std::fprintf(stderr, "system error: %s %d %s\n", step, errno, std::strerror(errno));
    _exit(1);
}

// Closes every descriptor marked close-on-exec.
void dropcloexec() {
    std::vector<int> marked;
    if (DIR* d = opendir("/proc/self/fd")) {
        const int own = dirfd(d);
        while (const dirent* e = readdir(d)) {
            char* end = nullptr;
            const long fd = std::strtol(e->d_name, &end, 10);
            if (end == e->d_name || *end || fd == own) continue;
            const int fl = fcntl(static_cast<int>(fd), F_GETFD);
            if (fl >= 0 && (fl & FD_CLOEXEC)) marked.push_back(static_cast<int>(fd));
        }
        closedir(d);
    }
    for (int fd : marked) ::close(fd);
}

// In the child: each pipe end onto its descriptor number, the other end closed,
// then the command through the shell.
[[noreturn]] void runchild(std::vector<Selected>& sel, const Text& Cmd) {
    // Out of the way of every target number first, so that no move overwrites
    // a pipe end still to be moved.
    for (Selected& s : sel) {
        const int high = fcntl(s.childend(), F_DUPFD_CLOEXEC, 64);
        if (high < 0) childfail(s.childreads ? "[spawn]: dup (i) failed" : "[spawn]: dup (o) failed");
        ::close(s.childend());
        (s.childreads ? s.fds[0] : s.fds[1]) = high;
    }
    for (Selected& s : sel) {
        ::close(s.target);
        if (dup2(s.childend(), s.target) < 0)
            childfail(s.childreads ? "[spawn]: dup (i) failed" : "[spawn]: dup (o) failed");
        ::close(s.childend());
        if (::close(s.ourend()) != 0)
            std::fprintf(stderr, s.childreads ? "[spawn] close pipe (s:i) failed \n" : "[spawn] close pipe (s:o) failed \n");
    }
    // This copy never runs a program itself, so close-on-exec would not take
    // our other pipe ends and windows from it: it lets go of them here.
    dropcloexec();
    shell(Cmd);
    _exit(1);
}

}  // namespace

std::vector<int> spawn(const Text& Sel, const Text& Cmd, pid_t* child) {
    std::vector<Selected> sel = parse(Sel);
    for (Selected& s : sel) {
        if (pipe2(s.fds, O_CLOEXEC) != 0) {
            std::fprintf(stderr, "[spawn]: pipe create failed\n");
            std::exit(1);
        }
    }
    const pid_t pid = forkretry();
    if (pid == 0) runchild(sel, Cmd);
    if (child) *child = pid;

    std::vector<int> ours;
    for (const Selected& s : sel) {
        if (s.nonblock) {
            const int fl = fcntl(s.ourend(), F_GETFL);
            if (fl < 0) {
                std::fprintf(stderr, "[spawn:read]: fcntl get failed\n");
                std::exit(1);
            }
            if (fcntl(s.ourend(), F_SETFL, fl | O_NONBLOCK) < 0) {
                std::fprintf(stderr, "[spawn:read]: fcntl set failed\n");
                std::exit(1);
            }
        }
        if (::close(s.childend()) != 0)
            std::fprintf(stderr, s.childreads ? "[spawn] close pipe (c:i) failed \n" : "[spawn] close pipe (c:o) failed \n");
        ours.push_back(s.ourend());
    }
    return ours;
}

std::vector<int> close(const std::vector<int>& Fds) {
    std::vector<int> closed;
    for (int fd : Fds) {
        if (::close(fd) == 0)
            closed.push_back(fd);
        else
            std::fprintf(stderr, "[close]: close fd %d failed \n", fd);
    }
    return closed;
}

CmdSources startsources() {
    CmdSources s;
    s.FdHw = spawn("00ib01on", HwCmd, &s.Children[0]);
    s.FdCw = spawn("00ib01on", CwCmd, &s.Children[1]);
    s.FdCk = spawn("00in01on", CkCmd, &s.Children[2]);
    return s;
}

void reapsources(CmdSources& s) {
    for (pid_t& pid : s.Children) {
        if (pid <= 0) continue;
        const pid_t got = waitpid(pid, nullptr, WNOHANG);
        if (got == pid || (got < 0 && errno != EINTR)) pid = 0;
    }
}

Text readsources(CmdSources& s, const World& env) {
    Text in;
    for (const std::vector<int>* fd : {&s.FdHw, &s.FdCw, &s.FdCk})
        if (fd->size() == 2) in += env.readfd((*fd)[1]);
    reapsources(s);
    return in;
}

}  // namespace kx
