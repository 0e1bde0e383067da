// Opens the three output windows of kavex the way kavex does, writes a line
// into each, and keeps them open until its standard input ends. Prints each
// window's pseudo-terminal, then "ready", on standard output.
#include <unistd.h>

#include <cstdio>

#include "control/sources.h"
#include "control/term.h"

int main() {
    const kx::Text xt[3] = {
        "xterm -name \"Kavex: Comands pending\" -geometry 46x8+740+388 -sb ",
        "xterm -name \"Kavex: Commands processed\" -geometry 46x12+740+206 -sb ",
        "xterm -name \"Kavex: Log\" -geometry 17x31+609+206 -sb ",
    };
    std::vector<int> fds;
    for (int i = 0; i < 3; ++i) {
        const int fd = kx::startoutxt("stty -echo ", xt[i], 0);
        fds.push_back(fd);
        char tty[128] = "";
        if (fd >= 0) ttyname_r(fd, tty, sizeof tty);
        std::printf("%s\n", tty);
        kx::writefd(fd, "window " + std::to_string(i + 1) + " shows this\n");
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    kx::close(fds);
    return 0;
}
