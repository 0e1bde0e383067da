// Child programs with pipes, and the three command sources of kavex.
#include "platform/sources.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/processes.h"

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

// Why a source could not be started, said once on standard output; the
// source is then silent, as one whose program is missing.
void notstarted(const Text& Cmd, const char* step, int err) {
    std::fflush(stdout);
    std::printf(" ... kavex: %s not started: %s: %s\n", Cmd.c_str(), step, std::strerror(err));
    std::fflush(stdout);
}

void closeall(std::vector<Selected>& sel) {
    for (Selected& s : sel)
        for (int& fd : s.fds)
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
}

}  // namespace

std::vector<int> spawn(const Text& Sel, const Text& Cmd, pid_t* child) {
    std::vector<Selected> sel = parse(Sel);
    int above = 0;  // the child's ends go above every target number, so no move overwrites one still to move
    for (const Selected& s : sel) above = std::max(above, s.target + 1);
    for (Selected& s : sel) {
        if (pipe2(s.fds, O_CLOEXEC) != 0) {
            const int err = errno;
            closeall(sel);
            notstarted(Cmd, "no pipe could be made", err);
            return {};
        }
    }
    for (Selected& s : sel) {
        int& end = s.childreads ? s.fds[0] : s.fds[1];
        if (end >= above) continue;
        const int high = fcntl(end, F_DUPFD_CLOEXEC, above);
        if (high < 0) {
            const int err = errno;
            closeall(sel);
            notstarted(Cmd, "no descriptor left for its pipe", err);
            return {};
        }
        ::close(end);
        end = high;
    }
    // In the child each pipe end lands on its descriptor number; every other
    // descriptor of ours (the other ends, other sources' pipes, the windows)
    // closes on exec, so a source's pipes are only in that source.
    // The source runs in a process group of its own: a key typed at our
    // terminal does not end it, quit does.
    std::vector<Dup> dups;
    for (const Selected& s : sel) dups.push_back({s.childend(), s.target});
    const pid_t pid = spawnshell(Cmd, dups);
    const int serr = errno;
    if (pid < 0) {
        closeall(sel);
        notstarted(Cmd, "its shell could not be started", serr);
        return {};
    }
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

Text readsources(CmdSources& s, const std::function<Text(int fd)>& readfd) {
    Text in;
    for (const std::vector<int>* fd : {&s.FdHw, &s.FdCw, &s.FdCk})
        if (fd->size() == 2) in += readfd((*fd)[1]);
    reapsources(s);
    return in;
}

}  // namespace kx
