/* Preloaded into a kavex session by the quit-ending test: one of the shells
 * that run quit's kills ("sh -c kill ...") is held before it runs, so that the
 * test can send a signal while that kill is on its way, as on a slow machine.
 * Each such shell takes the next number by making the file "kill.N" in the
 * folder KX_KILL_HOLD; the one numbered KX_KILL_HOLD_AT makes the file "held"
 * there and waits until the file "go" is there (30 s at most). Every other
 * program that inherits the preload (the windows, the viewers, other shells)
 * goes on as it is. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int quitskill(void) {
    char cmd[64];
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t n = read(fd, cmd, sizeof cmd);
    close(fd);
    static const char want[] = "sh\0-c\0kill ";
    return n >= (ssize_t)(sizeof want - 1) && memcmp(cmd, want, sizeof want - 1) == 0;
}

__attribute__((constructor)) static void hold(void) {
    const char* dir = getenv("KX_KILL_HOLD");
    const char* at = getenv("KX_KILL_HOLD_AT");
    if (!dir || !at || !quitskill()) return;
    char name[4096];
    int n = 1;
    for (;; ++n) {
        snprintf(name, sizeof name, "%s/kill.%d", dir, n);
        const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
            break;
        }
        if (n > 100) return;
    }
    if (n != atoi(at)) return;
    snprintf(name, sizeof name, "%s/held", dir);
    const int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    snprintf(name, sizeof name, "%s/go", dir);
    const struct timespec ms = {0, 1000000};
    for (int i = 0; i < 30000 && access(name, F_OK) != 0; ++i) nanosleep(&ms, NULL);
}
