// The X display check and the descriptor limit.
#include "platform/display.h"

#include <X11/Xlib.h>
#include <sys/resource.h>

#include <cstdlib>

namespace kx {

bool displayanswers(Text& why) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        why = "DISPLAY is not set";
        return false;
    }
    Display* d = XOpenDisplay(name);
    if (!d) {
        why = Text("DISPLAY=") + name + " does not answer";
        return false;
    }
    XCloseDisplay(d);
    return true;
}

void raisedescriptorlimit() {
    struct rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == rl.rlim_max) return;
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
}

}  // namespace kx
