// Stands in for xterm in the keyboard window's pseudo-terminal tests: instead of
// drawing a window it hands the master descriptor of its "-S" option, with its
// arguments, to the test over the Unix socket named by KX_FAKE_XTERM_SOCK, and ends.
// The test then plays the terminal: it types keys into the master and reads the echo.
// Like a real terminal program it may talk on its standard output: it says one
// line there, which must never reach kavexkey's command pipe.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    int master = -1;
    std::string args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        args += a;
        args += '\0';
        if (a.rfind("-S", 0) == 0) {
            // "-Sccn" or "-S<pty>/<n>": the descriptor number ends the option.
            std::size_t p = a.find_last_not_of("0123456789");
            if (p != std::string::npos && p + 1 < a.size()) master = std::atoi(a.c_str() + p + 1);
        }
    }
    const char* path = std::getenv("KX_FAKE_XTERM_SOCK");
    if (master < 0 || !path) {
        std::fprintf(stderr, "fake xterm: no -S option or no socket\n");
        return 1;
    }
    const char said[] = "xterm: stand-in started\n";
    if (write(1, said, sizeof said - 1) < 0) return 1;
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::perror("fake xterm: connect");
        return 1;
    }
    iovec iov{args.data(), args.size()};
    alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = ctl;
    msg.msg_controllen = sizeof ctl;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &master, sizeof(int));
    if (sendmsg(s, &msg, 0) < 0) {
        std::perror("fake xterm: sendmsg");
        return 1;
    }
    close(s);
    return 0;
}
