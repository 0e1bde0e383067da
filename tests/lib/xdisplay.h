// The X display of a test program that runs the real kavex, whose windows
// and viewers need one: one display for the whole program, from the shared
// helper (kxtest::XDisplay, which sources tests/lib/xdisplay.sh: a retry on a
// fresh display, Xvfb's messages kept, a failure within 30 s that says why).
#pragma once

#include <stdlib.h>

#include <stdexcept>
#include <string>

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

}  // namespace kxtest
