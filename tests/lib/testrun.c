/* testrun: runs one test entry's command so that nothing it started outlives
 * it, and so that ctest never waits on an output pipe a leftover holds.
 *
 *   testrun [--bound SECONDS] [--grace SECONDS] -- COMMAND [ARG...]
 *
 * It is a child subreaper: whatever the command leaves behind (in the
 * background, in another process group or session, in a PID namespace of
 * its own) is reparented to it. When the command ends, the processes still
 * under it get the grace (default 5 s) to end on their own; those still
 * running then are listed on standard error ("left running after the test:
 * PID COMMAND-LINE"), held with SIGSTOP while the whole tree is gathered,
 * killed, and the entry fails. Past the bound (default 1485 s) the command
 * and all it started are listed and killed in the same way, and the entry
 * fails. Otherwise the command's status passes through unchanged (a signal
 * that ended it ends this program too). Killed itself, it takes its direct
 * child with it (PR_SET_PDEATHSIG).
 *
 * Exit status: the command's; 1 when something was left running or the bound
 * passed; 2 for a wrong call; 127 when the command cannot run. */
#define _GNU_SOURCE
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static pid_t self;
static pid_t child = -1;
static int childstatus;
static int childdone;

static void say(const char *fmt, ...) {
    char line[8192];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line - 1, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if ((size_t)n > sizeof line - 2) n = sizeof line - 2;
    line[n++] = '\n';
    /* One write per line, so that lines of entries side by side do not mix. */
    ssize_t off = 0;
    while (off < n) {
        ssize_t w = write(2, line + off, (size_t)(n - off));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        off += w;
    }
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void pause_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) < 0 && errno == EINTR) {
    }
}

/* Reaps every child that has ended: the command (its status kept) and the
 * orphans reparented here. */
static void reap(void) {
    for (;;) {
        int st;
        pid_t p = waitpid(-1, &st, WNOHANG);
        if (p <= 0) return;
        if (p == child) {
            childstatus = st;
            childdone = 1;
        }
    }
}

struct proc {
    pid_t pid, ppid;
    char state;
};

struct procs {
    struct proc *v;
    size_t n, cap;
};

static int readfile(const char *path, char *buf, size_t cap, size_t *len) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t got = 0;
    while (got < cap) {
        ssize_t r = read(fd, buf + got, cap - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += (size_t)r;
    }
    close(fd);
    *len = got;
    return 0;
}

/* Every process of this PID namespace's /proc with its parent and state. */
static void scan(struct procs *all) {
    all->n = 0;
    DIR *d = opendir("/proc");
    if (!d) return;
    struct dirent *e;
    while ((e = readdir(d))) {
        if (!isdigit((unsigned char)e->d_name[0])) continue;
        char path[300], buf[1024];
        size_t len;
        snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
        if (readfile(path, buf, sizeof buf - 1, &len) < 0) continue;
        buf[len] = 0;
        /* "PID (COMM) STATE PPID ...": the name may hold blanks and parentheses. */
        char *close = strrchr(buf, ')');
        if (!close) continue;
        char state;
        int ppid;
        if (sscanf(close + 1, " %c %d", &state, &ppid) != 2) continue;
        if (all->n == all->cap) {
            size_t cap = all->cap ? 2 * all->cap : 512;
            struct proc *v = realloc(all->v, cap * sizeof *v);
            if (!v) break;
            all->v = v;
            all->cap = cap;
        }
        all->v[all->n++] = (struct proc){(pid_t)atoi(e->d_name), (pid_t)ppid, state};
    }
    closedir(d);
}

static int dead(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

/* The live processes under this one, by PID into out (at most cap); their count. */
static size_t descendants(pid_t *out, size_t cap) {
    static struct procs all;
    scan(&all);
    size_t n = 0;
    int grew = 1;
    while (grew) {
        grew = 0;
        for (size_t i = 0; i < all.n; i++) {
            struct proc *p = &all.v[i];
            if (p->pid == 0) continue;
            int under = p->ppid == self;
            for (size_t j = 0; !under && j < n; j++) under = p->ppid == out[j];
            if (!under) continue;
            if (!dead(p->state) && n < cap) out[n++] = p->pid;
            p->pid = 0; /* taken; a zombie has no children to follow */
            grew = 1;
        }
    }
    return n;
}

static char statechar(pid_t pid) {
    char path[64], buf[1024];
    size_t len;
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    if (readfile(path, buf, sizeof buf - 1, &len) < 0) return 'X';
    buf[len] = 0;
    char *close = strrchr(buf, ')');
    char state = 'X';
    if (close) sscanf(close + 1, " %c", &state);
    return state;
}

static void cmdline(pid_t pid, char *out, size_t cap) {
    char path[64];
    size_t len = 0;
    snprintf(path, sizeof path, "/proc/%d/cmdline", (int)pid);
    if (readfile(path, out, cap - 1, &len) < 0) len = 0;
    while (len > 0 && out[len - 1] == 0) len--;
    for (size_t i = 0; i < len; i++)
        if (out[i] == 0 || out[i] == '\n') out[i] = ' ';
    out[len] = 0;
    if (len == 0) {
        char comm[64];
        snprintf(path, sizeof path, "/proc/%d/comm", (int)pid);
        if (readfile(path, comm, sizeof comm - 1, &len) < 0) len = 0;
        while (len > 0 && comm[len - 1] == '\n') len--;
        comm[len] = 0;
        snprintf(out, cap, "[%s]", comm);
    }
}

#define MAXPROCS 8192

static int cmppid(const void *a, const void *b) {
    pid_t x = *(const pid_t *)a, y = *(const pid_t *)b;
    return (x > y) - (x < y);
}

/* Holds every process under this one with SIGSTOP, again until a look finds
 * none that is not held, so that none forks while the tree is gathered;
 * gives their count, in PID order in held. */
static size_t gather(pid_t *held, size_t cap) {
    static pid_t found[MAXPROCS];
    size_t n = 0;
    for (int round = 0; round < 1000; round++) {
        size_t m = descendants(found, MAXPROCS), fresh = 0;
        for (size_t i = 0; i < m; i++) {
            int known = 0;
            for (size_t j = 0; !known && j < n; j++) known = held[j] == found[i];
            if (known || n == cap) continue;
            kill(found[i], SIGSTOP);
            held[n++] = found[i];
            fresh++;
        }
        if (!fresh) break;
        /* A signal is taken on the way back to user space: wait (bounded) until
         * each is held, so that a fork under way shows its child to the next look. */
        double until = now() + 2;
        for (size_t j = 0; j < n; j++) {
            for (;;) {
                char s = statechar(held[j]);
                if (s == 'T' || s == 't' || dead(s) || now() > until) break;
                pause_ms(1);
            }
        }
    }
    qsort(held, n, sizeof *held, cmppid);
    return n;
}

/* Lists (each line after prefix) and kills every process under this one, again
 * until none is left; gives how many were listed. Bounded: one that cannot be
 * ended (asleep in the kernel for good) is said, and left. */
static size_t endtree(const char *prefix) {
    static pid_t held[MAXPROCS];
    size_t listed = 0;
    double until = now() + 30;
    for (;;) {
        size_t n = gather(held, MAXPROCS);
        if (n == 0) return listed;
        for (size_t i = 0; i < n; i++) {
            char cmd[4096];
            cmdline(held[i], cmd, sizeof cmd);
            if (prefix) say("%s%d %s", prefix, (int)held[i], cmd);
        }
        listed += n;
        for (size_t i = 0; i < n; i++) kill(held[i], SIGKILL);
        /* Killed parents hand their children to this one; reaped here. */
        for (;;) {
            reap();
            size_t alive = 0;
            for (size_t i = 0; i < n; i++)
                if (!dead(statechar(held[i]))) alive++;
            if (alive == 0) break;
            if (now() > until) {
                for (size_t i = 0; i < n; i++)
                    if (!dead(statechar(held[i]))) say("testrun: cannot end %d", (int)held[i]);
                return listed;
            }
            pause_ms(5);
        }
    }
}

static void endwith(int status) {
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        /* The same end as the command's, without a core file of this program. */
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        sigprocmask(SIG_UNBLOCK, &one, NULL);
        raise(sig);
        _exit(128 + sig);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

static void onchld(int sig) { (void)sig; }

static int seconds(const char *arg, const char *name) {
    char *end;
    long v = arg ? strtol(arg, &end, 10) : -1;
    if (!arg || *end || v < 0 || v > 1000000) {
        say("testrun: %s needs a number of seconds", name);
        _exit(2);
    }
    return (int)v;
}

int main(int argc, char **argv) {
    int bound = 1485, grace = 5, i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; i++) {
        if (strcmp(argv[i], "--bound") == 0) {
            bound = seconds(argv[++i], "--bound");
        } else if (strcmp(argv[i], "--grace") == 0) {
            grace = seconds(argv[++i], "--grace");
        } else {
            break;
        }
    }
    if (i >= argc || strcmp(argv[i], "--") != 0 || i + 1 >= argc) {
        say("usage: testrun [--bound SECONDS] [--grace SECONDS] -- COMMAND [ARG...]");
        return 2;
    }
    char **cmd = argv + i + 1;
    self = getpid();

    /* The tree is found in /proc: it must be this PID namespace's. */
    char me[32];
    ssize_t ml = readlink("/proc/self", me, sizeof me - 1);
    if (ml <= 0 || (me[ml] = 0, atoi(me) != self)) {
        say("testrun: /proc is not this PID namespace's (mount it with unshare --mount-proc): cannot see what the test leaves");
        return 1;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        say("testrun: cannot become a child subreaper: %s", strerror(errno));
        return 1;
    }
    /* An ignored SIGCHLD would reap the children unseen. */
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onchld;
    sigaction(SIGCHLD, &sa, NULL);
    sigset_t waited, old;
    sigemptyset(&waited);
    sigaddset(&waited, SIGCHLD);
    sigaddset(&waited, SIGTERM);
    sigaddset(&waited, SIGINT);
    sigaddset(&waited, SIGHUP);
    sigprocmask(SIG_BLOCK, &waited, &old);

    fflush(NULL);
    child = fork();
    if (child < 0) {
        say("testrun: cannot start %s: %s", cmd[0], strerror(errno));
        return 1;
    }
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != self) _exit(127); /* the runner is gone already */
        signal(SIGCHLD, SIG_DFL);
        sigprocmask(SIG_SETMASK, &old, NULL);
        execvp(cmd[0], cmd);
        say("testrun: cannot run %s: %s", cmd[0], strerror(errno));
        _exit(127);
    }

    const double start = now(), deadline = start + bound;
    while (!childdone) {
        reap();
        if (childdone) break;
        double left = deadline - now();
        if (left <= 0) {
            say("testrun: the test ran past its bound of %d s: it and all it started are ended", bound);
            endtree("running at the bound: ");
            return 1;
        }
        if (left > 1) left = 1;
        struct timespec t = {(time_t)left, (long)((left - (double)(time_t)left) * 1e9)};
        siginfo_t info;
        int sig = sigtimedwait(&waited, &info, &t);
        if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) {
            say("testrun: ended by signal %d: the test and all it started are ended", sig);
            endtree(NULL);
            endwith(sig); /* a wait status of "ended by sig" */
        }
    }

    /* The command has ended: what it left gets the grace to end on its own. */
    static pid_t left[MAXPROCS];
    const double graceend = now() + grace;
    size_t n;
    for (;;) {
        reap();
        n = descendants(left, MAXPROCS);
        if (n == 0 || now() >= graceend) break;
        pause_ms(20);
    }
    if (n == 0) endwith(childstatus);

    if (WIFEXITED(childstatus))
        say("testrun: the test's command ended with status %d, leaving processes running", WEXITSTATUS(childstatus));
    else
        say("testrun: the test's command was ended by signal %d, leaving processes running", WTERMSIG(childstatus));
    endtree("left running after the test: ");
    return 1;
}
