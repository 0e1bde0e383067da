/* Preloaded into kavex by the map-set kill test: every rename, and every
 * unlink of a rename record, is slowed and noted, so that the test can end
 * kavex after any number of them, as on a slow file server. Active only in a
 * program named kavex, or as KX_RENAME_PROGRAM says when it is set (its
 * children inherit the preload and stay as they are), while KX_RENAME_LOG
 * names the log. Each step is two lines, each written in
 * one append:
 *   begin N rename OLD NEW      and afterwards   end N STATUS
 *   begin N unlink NAME         and afterwards   end N STATUS
 * KX_RENAME_DELAY_MS is the pause before each step (300 ms when unset).
 * While the file KX_RENAME_HOLD names is there, a rename whose old name holds
 * KX_RENAME_HOLD_PART (any rename when that is unset) waits after its begin
 * line: a test holds a session at that rename until it removes the file. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int active = -1;
static int steps = 0;

static int on(void) {
    if (active < 0) {
        const char* program = getenv("KX_RENAME_PROGRAM");
        active = getenv("KX_RENAME_LOG") && strcmp(program_invocation_short_name, program ? program : "kavex") == 0;
    }
    return active;
}

static void note(const char* line) {
    const int fd = open(getenv("KX_RENAME_LOG"), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (write(fd, line, strlen(line)) < 0) {
    }
    close(fd);
}

static void pause_step(void) {
    const char* d = getenv("KX_RENAME_DELAY_MS");
    const long ms = d ? atol(d) : 300;
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

static void hold(const char* from) {
    const char* gate = getenv("KX_RENAME_HOLD");
    const char* part = getenv("KX_RENAME_HOLD_PART");
    if (!gate || (part && !strstr(from, part))) return;
    while (access(gate, F_OK) == 0) {
        struct timespec ts = {0, 10000000L};
        nanosleep(&ts, NULL);
    }
}

static const char* base(const char* path) {
    const char* s = strrchr(path, '/');
    return s ? s + 1 : path;
}

int rename(const char* from, const char* to) {
    static int (*real)(const char*, const char*);
    if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    if (!on()) return real(from, to);
    char line[8192];
    const int n = ++steps;
    snprintf(line, sizeof line, "begin %d rename %s %s\n", n, from, to);
    note(line);
    hold(from);
    pause_step();
    const int r = real(from, to);
    const int err = errno;
    snprintf(line, sizeof line, "end %d %d\n", n, r);
    note(line);
    errno = err;
    return r;
}

int unlink(const char* name) {
    static int (*real)(const char*);
    if (!real) real = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
    if (!on() || strcmp(base(name), ".kxrenames") != 0) return real(name);
    char line[8192];
    const int n = ++steps;
    snprintf(line, sizeof line, "begin %d unlink %s\n", n, name);
    note(line);
    pause_step();
    const int r = real(name);
    const int err = errno;
    snprintf(line, sizeof line, "end %d %d\n", n, r);
    note(line);
    errno = err;
    return r;
}
