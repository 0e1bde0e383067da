/* Preloaded into a kavex session by the quit-ending tests: one of the shells
 * that run kavex's kills ("sh -c kill PID ...") is held before it runs, so
 * that the test can send a signal while that kill is on its way, as on a slow
 * machine. The one held is the first whose processes include one whose
 * command line holds the text KX_KILL_HOLD_FOR (the keyboard program, the
 * I(q) viewer, the help script): chosen by what it ends, not by its place
 * among the kills, since a source that had not started when kavex looked for
 * it has no kill of its own. It makes the file "held" in the folder
 * KX_KILL_HOLD and waits until the file "go" is there (30 s at most). Every
 * other program that inherits the preload (the windows, the viewers, other
 * shells) goes on as it is. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* The whole of a /proc file of at most size - 1 bytes, its NULs as blanks; its length, or -1. */
static ssize_t readproc(const char* path, char* buf, size_t size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const ssize_t n = read(fd, buf, size - 1);
    close(fd);
    if (n < 0) return -1;
    for (ssize_t i = 0; i < n; ++i)
        if (buf[i] == '\0') buf[i] = ' ';
    buf[n] = '\0';
    return n;
}

/* Whether this shell is one of kavex's kills and one of the processes it is
 * to end has a command line holding want. */
static int endsone(const char* want) {
    char cmd[4096];
    if (readproc("/proc/self/cmdline", cmd, sizeof cmd) < 0) return 0;
    static const char lead[] = "sh -c kill ";
    if (strncmp(cmd, lead, sizeof lead - 1) != 0) return 0;
    for (char* p = cmd + sizeof lead - 1; *p;) {
        char* end;
        const long pid = strtol(p, &end, 10);
        if (end == p) break;
        p = end;
        char path[64], line[4096];
        snprintf(path, sizeof path, "/proc/%ld/cmdline", pid);
        if (pid > 0 && readproc(path, line, sizeof line) > 0 && strstr(line, want)) return 1;
    }
    return 0;
}

__attribute__((constructor)) static void hold(void) {
    const char* dir = getenv("KX_KILL_HOLD");
    const char* want = getenv("KX_KILL_HOLD_FOR");
    if (!dir || !want || !*want || !endsone(want)) return;
    char name[4096];
    /* Only the first such kill is held. */
    snprintf(name, sizeof name, "%s/held", dir);
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    close(fd);
    snprintf(name, sizeof name, "%s/go", dir);
    const struct timespec ms = {0, 1000000};
    for (int i = 0; i < 30000 && access(name, F_OK) != 0; ++i) nanosleep(&ms, NULL);
}
