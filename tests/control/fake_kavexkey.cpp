// Stand-in for the keyboard program: copies what the test writes into the
// FIFO "$KX_SRC_DIR/keyboard.fifo" to standard output, one write per line,
// until the FIFO ends. Started by its bare name, so that the process list
// shows " kavexkey" as the real program's does.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main() {
    const char* dir = std::getenv("KX_SRC_DIR");
    if (!dir) return 1;
    const int fd = open((std::string(dir) + "/keyboard.fifo").c_str(), O_RDONLY);
    if (fd < 0) return 1;
    std::string pending;
    char buf[256];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t at;
        while ((at = pending.find('\n')) != std::string::npos) {
            if (write(1, pending.data(), at + 1) < 0) return 1;
            pending.erase(0, at + 1);
        }
    }
    return 0;
}
