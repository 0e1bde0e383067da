// The X display of a test program that runs the real kavex, whose windows
// and viewers need one: one display for the whole program, from the shared
// helper (kxtest::XDisplay, which sources tests/lib/xdisplay.sh: a retry on a
// fresh display, Xvfb's messages kept, a failure within its bound that says why);
// and a display that answers no one, for the tests of a session without one.
#pragma once

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/workdir.h"

namespace kxtest {

// Started on first use and kept to the end of the program. DISPLAY and
// KX_TEST_DISPLAY (for helpers that clear DISPLAY for other programs) are set
// in this process, so every kavex it starts gets it.
inline std::string testdisplay() {
    static XDisplay* display = nullptr;  // never freed: its server lives as long as the program
    if (!display) {
        display = new XDisplay("1600x1200x24");
        if (!display->ok()) throw std::runtime_error("no X display for the test: " + display->why());
    }
    const char* name = std::getenv("DISPLAY");
    const std::string d = name ? name : "";
    setenv("KX_TEST_DISPLAY", d.c_str(), 1);
    return d;
}

// A display name that no X server answers, for as long as this lives: a
// number found free as an X server finds one (its local sockets and its TCP
// port, where Xlib tries last, can be bound), held bound but never listened
// on, so that no server takes it meanwhile and a client is refused at once.
class DeadDisplay {
public:
    DeadDisplay() {
        // Above the numbers that servers choosing their own start from.
        for (int n = 400; n < 2000 && name_.empty(); ++n)
            if (take(n)) name_ = ":" + std::to_string(n);
        if (name_.empty()) throw std::runtime_error("no free display number between :400 and :1999");
    }
    ~DeadDisplay() { release(); }
    DeadDisplay(const DeadDisplay&) = delete;
    DeadDisplay& operator=(const DeadDisplay&) = delete;
    const std::string& name() const { return name_; }

private:
    bool take(int n) {
        release();
        const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
        std::error_code ec;
        if (std::filesystem::exists(sock, ec) || std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock", ec))
            return false;
        sockaddr_un un{};
        un.sun_family = AF_UNIX;
        std::memcpy(un.sun_path + 1, sock.data(), sock.size());  // the abstract name: a zero byte, then the path
        if (!hold(AF_UNIX, &un, socklen_t(offsetof(sockaddr_un, sun_path) + 1 + sock.size()))) return release(), false;
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_port = htons(uint16_t(6000 + n));
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (!hold(AF_INET, &v4, sizeof v4)) return release(), false;
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = v4.sin_port;
        v6.sin6_addr = in6addr_loopback;
        // A machine without IPv6 has no such address to answer on.
        if (!hold(AF_INET6, &v6, sizeof v6) && errno != EAFNOSUPPORT && errno != EADDRNOTAVAIL)
            return release(), false;
        if (!std::filesystem::exists(sock, ec)) return true;
        release();
        return false;
    }
    // A socket bound to the address (no listening: connections are refused), kept open.
    bool hold(int family, const void* addr, socklen_t len) {
        const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (bind(fd, static_cast<const sockaddr*>(addr), len) != 0) {
            const int e = errno;
            close(fd);
            errno = e;
            return false;
        }
        fds_.push_back(fd);
        return true;
    }
    void release() {
        for (int fd : fds_) close(fd);
        fds_.clear();
    }
    std::vector<int> fds_;
    std::string name_;
};

}  // namespace kxtest
