// Opens the three output windows of kavex the way kavex does, writes a line
// into each, and keeps them open until its standard input ends. Prints each
// window's pseudo-terminal, then "ready", on standard output.
#include <unistd.h>

#include <cstdio>

#include "platform/sources.h"
#include "platform/term.h"

int main() {
    const kx::Text name[3] = {"Kavex: Comands pending", "Kavex: Commands processed", "Kavex: Log"};
    const kx::Text geometry[3] = {"46x8+740+388", "46x12+740+206", "17x31+609+206"};
    std::vector<int> fds;
    for (int i = 0; i < 3; ++i) {
        const kx::Text xt = "xterm -name \"" + name[i] + "\" -geometry " + geometry[i] + " -sb ";
        kx::OutWindow w = kx::startoutxt(name[i], "stty -echo ", xt, 0);
        fds.push_back(w.fd);
        char tty[128] = "";
        if (w.fd >= 0) ttyname_r(w.fd, tty, sizeof tty);
        std::printf("%s\n", tty);
        kx::windowwrite(w, "window " + std::to_string(i + 1) + " shows this\n");
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    kx::close(fds);
    return 0;
}
