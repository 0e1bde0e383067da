#include "keyboard/window.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/term.h"

namespace kx {

int dropmasters() {
    std::vector<int> masters;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            char* end = nullptr;
            long fd = std::strtol(e->d_name, &end, 10);
            if (end == e->d_name || *end || fd <= 2 || fd == dirfd(d)) continue;
            char link[256];
            std::string self = std::string("/proc/self/fd/") + e->d_name;
            ssize_t n = readlink(self.c_str(), link, sizeof link - 1);
            if (n <= 0) continue;
            std::string target(link, n);
            // A master: the multiplexer, or a BSD-style /dev/ptyXY.
            if (target == "/dev/ptmx" || target == "/dev/pts/ptmx" ||
                (target.rfind("/dev/pty", 0) == 0 && target.size() == 10))
                masters.push_back(static_cast<int>(fd));
        }
        closedir(d);
    }
    for (int fd : masters) close(fd);
    return static_cast<int>(masters.size());
}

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
    // The shell has started the terminal program in the background before it
    // returned, so the program already holds its own copy of the master.
    dropmasters();
    return fd;
}

}  // namespace kx
