// The X display of a test program that runs the real kavex (the C++ side of
// tests/lib/xdisplay.sh).
#pragma once

#include <stdlib.h>
#include <signal.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace kxtest {

// An X display of the test program's own, for the real kavex, which does not
// start without one: an Xvfb started on first use (the command text of
// xdriverlines), tried once more when the first gives no display number
// within 15 s, its messages kept in the throw's text. DISPLAY (and
// KX_TEST_DISPLAY, for helpers that clear DISPLAY for other programs) are set
// in this process, so every kavex it starts gets it. The Xvfb ends with the
// test's PID namespace.
inline std::vector<long>& xvfbpids() {
    static std::vector<long> pids;
    return pids;
}

inline std::string testdisplay() {
    static std::string display;
    if (!display.empty()) return display;
    // Ended with the test program also when it runs outside a PID namespace of its own.
    std::atexit([] {
        for (long pid : xvfbpids()) kill(static_cast<pid_t>(pid), SIGTERM);
    });
    std::string messages;
    for (int attempt = 0; attempt < 2 && display.empty(); ++attempt) {
        std::string tmpl = "/tmp/kxdisplayXXXXXX";
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("no scratch directory for Xvfb");
        const std::filesystem::path dir = tmpl;
        const std::string D = dir.string();
        const std::string cmd = "Xvfb -displayfd 3 -nolisten tcp -screen 0 1600x1200x24 3>'" + D + "/display' 2>'" + D +
                                "/xvfb.log' & echo $! >'" + D + "/xvfb.pid'";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("Xvfb could not be started");
        for (int i = 0; i < 150; ++i) {
            std::ifstream in(dir / "display");
            std::string n;
            if (in >> n && !n.empty()) {
                display = ":" + n;
                break;
            }
            const struct timespec tenth{0, 100000000};
            nanosleep(&tenth, nullptr);
        }
        long pid = 0;
        std::ifstream(dir / "xvfb.pid") >> pid;
        if (pid > 0) xvfbpids().push_back(pid);
        if (display.empty() && pid > 0) kill(static_cast<pid_t>(pid), SIGTERM);
        std::ifstream log(dir / "xvfb.log");
        messages += std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    }
    if (display.empty()) throw std::runtime_error("Xvfb gave no display within 30 s: " + messages);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("KX_TEST_DISPLAY", display.c_str(), 1);
    return display;
}

}  // namespace kxtest
