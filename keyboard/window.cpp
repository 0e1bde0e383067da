// The keyboard window's terminal, opened so that our standard output, the
// command pipe to kavex, carries nothing but finished lines.
#include "keyboard/window.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/term.h"

namespace kx {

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
