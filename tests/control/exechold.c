/* Preloaded into a kavex session by the tests of a viewer that is slow to
 * start: a shell that is about to become the viewer whose window name is
 * KX_EXEC_HOLD_NAME (its exec of xv with "-name" and that name) is held
 * there, as on a machine too busy to run it for a while. It makes the file
 * "held" in the folder KX_EXEC_HOLD and waits until the file "go" is there
 * (60 s at most), then goes on with the exec. Until then it shows the
 * command line of the shell that started it. Every other exec goes on at once.
 * A shell that kavex runs to start that viewer ("sh -c xv -name \"NAME\" ...")
 * makes the file "started" there as it begins, before kavex goes on. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int isviewer(const char* path, char* const argv[]) {
    const char* name = getenv("KX_EXEC_HOLD_NAME");
    if (!name || !getenv("KX_EXEC_HOLD")) return 0;
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    if (strcmp(base, "xv") != 0 || !argv[0] || !argv[1] || !argv[2]) return 0;
    return strcmp(argv[1], "-name") == 0 && strcmp(argv[2], name) == 0;
}

__attribute__((constructor)) static void markstart(void) {
    const char* name = getenv("KX_EXEC_HOLD_NAME");
    const char* dir = getenv("KX_EXEC_HOLD");
    if (!name || !dir) return;
    char want[512], cmd[512];
    const int len = snprintf(want, sizeof want, "sh%c-c%cxv -name \"%s\"", 0, 0, name);
    if (len <= 0 || len >= (int)sizeof want) return;
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t n = read(fd, cmd, sizeof cmd);
    close(fd);
    if (n < len || memcmp(cmd, want, (size_t)len) != 0) return;
    char mark[4096];
    snprintf(mark, sizeof mark, "%s/started", dir);
    const int m = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (m >= 0) close(m);
}

int execve(const char* path, char* const argv[], char* const envp[]) {
    static int (*real)(const char*, char* const[], char* const[]);
    if (!real) real = (int (*)(const char*, char* const[], char* const[]))dlsym(RTLD_NEXT, "execve");
    if (isviewer(path, argv)) {
        const char* dir = getenv("KX_EXEC_HOLD");
        char name[4096];
        snprintf(name, sizeof name, "%s/held", dir);
        const int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
        snprintf(name, sizeof name, "%s/go", dir);
        const struct timespec ms = {0, 1000000};
        for (int i = 0; i < 60000 && access(name, F_OK) != 0; ++i) nanosleep(&ms, NULL);
    }
    return real(path, argv, envp);
}
