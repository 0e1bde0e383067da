// Terminal windows on POSIX pseudo-terminals.
#include "platform/term.h"

#include <ext/stdio_sync_filebuf.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/stop.h"
#include "util/text.h"

namespace kx {

namespace {

const Text kPtsDir = "/dev/pts/";

// The shell command that starts the terminal program, given our master: the
// one descriptor of ours that it inherits (a dup onto itself drops the
// close-on-exec flag in the child only). The shell starts the program in the
// background and ends, so the program alone holds the master then; both in a
// process group of their own, which no key typed at our terminal reaches, so
// the window lives until quit closes it. 0 when
// the shell ran; else a message has said why not.
int startterminal(const Text& cmd, int FdP) {
    std::sig_atomic_t seen = 0;
    const pid_t pid = spawnshell(cmd, {{FdP, FdP}}, Spawn::Apart, nullptr, &seen);
    const int err = errno;
    if (pid < 0) {
        std::fflush(stdout);
        std::printf(" ... startxt: window not opened, its shell could not be started: %s: %s\n", std::strerror(err),
                    cmd.c_str());
        std::fflush(stdout);
        return -1;
    }
    waitchild(pid, seen);
    return 0;
}

void nopty(const Text& XTcmd) {
    const int err = errno;
    std::fflush(stdout);
    std::printf(" ... startxt: no pseudo-terminal to be had, window not opened: %s: %s\n", std::strerror(err),
                XTcmd.c_str());
    std::fflush(stdout);
}

}  // namespace

Text xtstartcmd(const Text& XTcmd, const Text& TtyName, int FdP) {
    return XTcmd + " -S" + TtyName + "/" + std::to_string(FdP) + " & ";
}

Text sttycmd(const Text& SttyCmd, const Text& Tty) {
    if (SttyCmd.empty()) return Text();
    return SttyCmd + " < " + Tty;
}

int startxt(const Text& SttyCmd, const Text& XTcmd, int V) {
    // The master is close-on-exec: of all our children only the terminal
    // program may hold it, or a window closed by the user would not end the
    // slave's input.
    const int FdP = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FdP < 0) {
        nopty(XTcmd);
        return -1;
    }
    char name[128];
    if (grantpt(FdP) != 0 || unlockpt(FdP) != 0 || ptsname_r(FdP, name, sizeof name) != 0) {
        ::close(FdP);
        nopty(XTcmd);
        return -1;
    }
    const Text Tty = name;
    // xterm takes the slave's name below /dev/pts/ and, after the "/", the master's number.
    const Text TtyName = Tty.rfind(kPtsDir, 0) == 0 ? Tty.substr(kPtsDir.size()) : Tty;

    // Never our controlling terminal, and never a file made by mistake.
    const int fd = ::open(Tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        std::fflush(stdout);
        std::printf(" ... startxt: window not opened, its terminal %s does not open: %s: %s\n", Tty.c_str(),
                    std::strerror(err), XTcmd.c_str());
        std::fflush(stdout);
    }
    // The mode is set before the terminal program starts: it writes its
    // window id into the pseudo-terminal at once, and with echo still on
    // that line would show in the window.
    if (!SttyCmd.empty()) shell(sttycmd(SttyCmd, Tty));

    startterminal(xtstartcmd(XTcmd, TtyName, FdP), FdP);
    // The shell forked the terminal program before it returned, so that holds
    // its own copy of the master by now; ours would keep the slave alive after
    // the window has gone. The slave is open, so the pair stays ours.
    ::close(FdP);
    vshow(V, " ... startxt: x terminal " + Tty + " started in mode " + SttyCmd);
    return fd;
}

OutWindow startoutxt(const Text& Name, const Text& SttyCmd, const Text& XTcmd, int V) {
    OutWindow w;
    w.name = Name;
    w.fd = startxt(SttyCmd, XTcmd, V);
    if (w.fd >= 0) {
        const int fl = fcntl(w.fd, F_GETFL);
        if (fl >= 0) fcntl(w.fd, F_SETFL, fl | O_NONBLOCK);
    }
    return w;
}

namespace {

// Why a write to a window failed, in the user's terms.
Text whylost(int err) {
    const char* name = strerrorname_np(err);
    const Text code = name ? name : "error " + std::to_string(err);
    if (err == EAGAIN) return code + ": window not reading";
    if (err == EIO) return code + ": window closed";
    if (err == EBADF) return code + ": window not opened";
    return code + ": " + std::strerror(err);
}

void windownotice(const Text& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

OutWindow nowindow(const Text& Name, bool sayout) {
    OutWindow w;
    w.name = Name;
    w.none = true;
    w.saysout = sayout;
    return w;
}

long windowwriteagain(OutWindow& w, const Text& text) { return w.saysout ? 0 : windowwrite(w, text); }

long windowwrite(OutWindow& w, const Text& text) {
    if (w.saysout) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (w.none) return 0;
    // A terminal with room for only part of the text takes that part; the rest
    // is tried again while it takes some, so what we tell is what stopped it.
    std::size_t done = 0;
    int err = 0;
    do {
        const ssize_t n = ::write(w.fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0)
            err = EAGAIN;
        else if (errno != EINTR)
            err = errno;
    } while (done < text.size() && err == 0);
    const long n = done > 0 || err == 0 ? static_cast<long>(done) : -1;
    if (done == text.size()) {
        if (w.lost > 0)
            windownotice("[write]: window \"" + w.name + "\" shows what is written again; " +
                         std::to_string(w.lost) + " writes were lost ");
        w.lost = 0;
        return n;
    }
    if (w.lost == 0) windownotice("[write]: window \"" + w.name + "\" loses what is written: " + whylost(err) + " ");
    ++w.lost;
    return n;
}

void windowend(OutWindow& w) {
    if (w.lost > 0)
        windownotice("[write]: window \"" + w.name + "\" closed; " + std::to_string(w.lost) + " writes were lost ");
    w.lost = 0;
}

namespace {

struct StdOut {
    bool said = false;  // the first failed write has been said
};

ssize_t writeout(void* cookie, const char* buf, std::size_t n) {
    auto* out = static_cast<StdOut*>(cookie);
    for (std::size_t done = 0; done < n;) {
        const ssize_t w = ::write(1, buf + done, n - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (!out->said) {
            out->said = true;
            const int err = w < 0 ? errno : EIO;
            const char* name = strerrorname_np(err);
            std::fprintf(stderr, "[write]: standard output loses what is written: %s: %s; the session goes on \n",
                         name ? name : "error", std::strerror(err));
        }
        break;
    }
    return static_cast<ssize_t>(n);
}

}  // namespace

void keepstdout() {
    std::signal(SIGPIPE, SIG_IGN);
    // Never freed: stdio and std::cout flush through them as the program ends.
    auto* out = new StdOut;
    std::FILE* f = fopencookie(out, "w", cookie_io_functions_t{nullptr, writeout, nullptr, nullptr});
    if (!f) return;
    stdout = f;
    std::cout.rdbuf(new __gnu_cxx::stdio_sync_filebuf<char>(f));
}

Text readfd(int fd) { return readfile(fd); }

long writefd(int fd, const Text& text) { return writefile(fd, text); }

int openwindow(const Text& sttycmd, const Text& xtcmd, int V) {
    // Standard output is pointed at standard error while the terminal program
    // and stty start: they inherit that and not the command pipe, and a notice
    // that no pseudo-terminal is free reaches the user instead of kavex's queue.
    std::fflush(stdout);
    const int saved = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (saved >= 0) dup2(2, 1);

    int fd = startxt(sttycmd, xtcmd, V);

    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    }
    return fd;
}

}  // namespace kx
