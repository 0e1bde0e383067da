// Terminal windows on POSIX pseudo-terminals.
#include "control/term.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "util/sys.h"
#include "util/text.h"

namespace kx {

namespace {

const Text kPtsDir = "/dev/pts/";

void setcloexec(int fd, bool on) {
    const int fl = fcntl(fd, F_GETFD);
    if (fl < 0) return;
    fcntl(fd, F_SETFD, on ? (fl | FD_CLOEXEC) : (fl & ~FD_CLOEXEC));
}

void nopty(const Text& XTcmd) {
    std::fflush(stdout);
    std::printf(" ... startxt: no pseudo-terminal to be had, window not opened: %s\n", XTcmd.c_str());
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
    // The mode is set before the terminal program starts: it writes its
    // window id into the pseudo-terminal at once, and with echo still on
    // that line would show in the window.
    if (!SttyCmd.empty()) shell(sttycmd(SttyCmd, Tty));

    setcloexec(FdP, false);
    shell(xtstartcmd(XTcmd, TtyName, FdP));
    setcloexec(FdP, true);
    vshow(V, " ... startxt: x terminal " + Tty + " started in mode " + SttyCmd);
    return fd;
}

int startoutxt(const Text& SttyCmd, const Text& XTcmd, int V) {
    const int fd = startxt(SttyCmd, XTcmd, V);
    if (fd >= 0) {
        const int fl = fcntl(fd, F_GETFL);
        if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    }
    return fd;
}

Text readfd(int fd) { return readfile(fd); }

long writefd(int fd, const Text& text) { return writefile(fd, text); }

}  // namespace kx
