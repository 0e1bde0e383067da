// The X display check and the descriptor limit.
#include "platform/display.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace kx {

namespace {

// The child's answer: the display opened, or it did not.
constexpr char Opened = 'y', Refused = 'n';

// Seconds of a clock that never jumps.
double now() {
    struct timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// In the child: nothing of ours but the standard descriptors and the answer's
// pipe stays open (no lock of ours outlives us in it), and it dies with us.
[[noreturn]] void trydisplay(const char* name, int answer, pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    if (answer != 3) {
        if (dup2(answer, 3) < 0) _exit(1);
        answer = 3;
    }
    close_range(4, ~0U, 0);
    Display* d = XOpenDisplay(name);
    const char said = d ? Opened : Refused;
    // Said before the display is closed, which asks the server once more.
    [[maybe_unused]] const ssize_t n = write(answer, &said, 1);
    _exit(0);
}

}  // namespace

bool displayanswers(Text& why) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        why = "DISPLAY is not set";
        return false;
    }
    // Xlib waits for ever on a server that takes the connection and never
    // answers (a dead ssh forward): the display is opened in a child, given
    // up past the bound. A fork is cheap here: kavex has loaded nothing yet.
    const Text refused = Text("DISPLAY=") + name + " does not answer";
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) {
        why = refused + " (no pipe to ask it through)";
        return false;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) trydisplay(name, p[1], parent);
    close(p[1]);
    if (pid < 0) {
        close(p[0]);
        why = refused + " (no process to ask it in)";
        return false;
    }
    char said = 0;
    bool answered = false;  // the child said, or ended without saying
    const double until = now() + DisplayBound;
    for (;;) {
        const double left = until - now();
        if (left <= 0) break;
        pollfd pf{p[0], POLLIN, 0};
        const int r = poll(&pf, 1, int(left * 1000) + 1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        const ssize_t n = read(p[0], &said, 1);
        if (n < 0 && errno == EINTR) continue;
        answered = true;
        if (n != 1) said = 0;
        break;
    }
    close(p[0]);
    if (!answered) kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (!answered) {
        why = Text("the display ") + name + " did not answer within " + std::to_string(DisplayBound) + " s";
        return false;
    }
    if (said != Opened) {
        why = refused;
        return false;
    }
    return true;
}

void raisedescriptorlimit() {
    struct rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == rl.rlim_max) return;
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
}

}  // namespace kx
