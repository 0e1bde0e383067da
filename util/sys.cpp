// Common facilities: whole files, descriptors, shell commands, sleep and clock.
#include "util/sys.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>

#include "util/stop.h"

#include "util/renameset.h"
#include "util/tempname.h"

namespace kx {

namespace {

void pause10ms() {
    struct timespec ts{0, 10000000};
    nanosleep(&ts, nullptr);
}

// Everything buffered for standard output goes out before a child could copy
// it or a command could write between our lines.
void flushout() {
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

// Reads until end of input; false when a read failed (a directory, an I/O error).
bool readall(int fd, Text& out) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) { out.append(buf, static_cast<std::size_t>(n)); continue; }
        if (n < 0 && errno == EINTR) continue;
        return n == 0;
    }
}

// What an open descriptor holds when read as a whole file: a regular file to
// its end, a terminal one read of at most 80 characters, anything else to end
// of input. ok is false when reading failed.
Text readwhole(int fd, bool& ok) {
    Text out;
    ok = true;
    if (isatty(fd)) {
        char buf[80];
        ssize_t n;
        do n = ::read(fd, buf, sizeof buf); while (n < 0 && errno == EINTR);
        if (n > 0) out.assign(buf, static_cast<std::size_t>(n));
        ok = n >= 0;
        return out;
    }
    // A regular file is read straight into a text of its size: no copies
    // through a growing text, and no more memory than the file holds.
    struct stat st{};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        out.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;  // the file has shrunk since
            got += static_cast<std::size_t>(n);
        }
        out.resize(got);
        if (!ok || got < static_cast<std::size_t>(st.st_size)) return out;
    }
    ok = readall(fd, out);  // what follows (a file that has grown), or a pipe to its end
    return out;
}

void cantfind(const Text& name) { std::fprintf(stderr, "\nread: can't find %s\n", name.c_str()); }

void closeordie(int fd, const char* what) {
    if (::close(fd) == 0) return;
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

}  // namespace

namespace {

// What kind of thing a name that is no regular file names.
const char* kindof(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "of an unknown kind";
}

// Why a name that is there cannot be read, from the errno of stat or open.
Text errreason(int err) {
    if (err == EACCES || err == EPERM) return "cannot be read: no permission";
    if (err == ELOOP) return "is a loop of symbolic links";
    if (err == EISDIR) return "is a folder";
    return Text("cannot be read: ") + std::strerror(err);
}

// The refusal of a file by what fstat or stat says of it; empty when it may be read.
Text statreason(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return "is a folder";
    if (!S_ISREG(st.st_mode)) return Text("is not a regular file (") + kindof(st.st_mode) + ")";
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > MaxFileBytes)
        return "holds " + std::to_string(static_cast<long long>(st.st_size)) + " bytes, more than the " +
               std::to_string(MaxFileBytes) + " bytes a file read here may hold";
    return Text();
}

// A regular file open for reading, read in pieces; a file that grows past
// the bound while it is read is refused all the same.
class RegularIn {
public:
    explicit RegularIn(int fd) : fd_(fd) {}
    RegularIn(const RegularIn&) = delete;
    RegularIn& operator=(const RegularIn&) = delete;
    ~RegularIn() { ::close(fd_); }

    long read(char* buf, std::size_t n, Text& refused) {
        for (;;) {
            const ssize_t got = ::read(fd_, buf, n);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == EAGAIN) return 0;  // nothing more now
            if (got < 0) {
                refused = errreason(errno);
                return -1;
            }
            total_ += static_cast<std::size_t>(got);
            if (total_ > MaxFileBytes) {
                refused = "grew past the " + std::to_string(MaxFileBytes) + " bytes a file read here may hold";
                return -1;
            }
            return static_cast<long>(got);
        }
    }

private:
    int fd_;
    std::size_t total_ = 0;
};

// A regular file read whole from its pieces.
Text readregular(PieceReader& in, Text& refused) {
    Text out;
    out.resize(in.size);
    std::size_t got = 0;
    for (;;) {
        char probe[4096];
        // Once the size fstat gave is read, a small read looks for more, so
        // that a file of the size it said is not read into twice its size.
        const bool full = got == out.size();
        char* to = full ? probe : out.data() + got;
        const long n = in.read(to, full ? sizeof probe : out.size() - got, refused);
        if (n < 0) return Text();
        if (n == 0) break;
        if (full) {
            // The file has grown since fstat: read on (the reader keeps the bound).
            out.resize(std::min<std::size_t>(MaxFileBytes, std::max<std::size_t>(2 * out.size(), got + sizeof probe)));
            std::memcpy(out.data() + got, probe, static_cast<std::size_t>(n));
        }
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

Text readnamed(const Text& name, Text& refused) {
    PieceReader in = openpieces(name, refused);
    if (!in.read) return Text();
    return readregular(in, refused);
}

}  // namespace

Text readfile(const Text& name, Text& refused) {
    if (name.empty()) {
        refused.clear();
        return readfile(name);
    }
    return readnamed(name, refused);
}

Text readfile(const Text& name) {
    if (name.empty()) {
        bool ok = true;
        Text t = readwhole(0, ok);
        // Standard input is used up; /dev/null takes its place so that no
        // later pipe end lands on descriptor 0.
        const int fd = ::open("/dev/null", O_RDONLY);
        if (fd >= 0 && fd != 0) { dup2(fd, 0); ::close(fd); }
        return t;
    }
    Text refused;
    Text t = readnamed(name, refused);
    if (!refused.empty()) std::fprintf(stderr, "\nread: %s %s\n", name.c_str(), refused.c_str());
    return t;
}

Text readfile(int fd) {
    Text out;
    struct stat st{};
    if (fstat(fd, &st) != 0) return out;
    if (S_ISREG(st.st_mode) || isatty(fd)) {
        pause10ms();
        bool ok;
        return readwhole(fd, ok);
    }
    char buf[65536];
    for (;;) {
        pause10ms();
        int waiting = 0;
        std::size_t ask = sizeof buf;
        if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0 && static_cast<std::size_t>(waiting) < ask)
            ask = static_cast<std::size_t>(waiting);
        const ssize_t n = ::read(fd, buf, ask);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

int writeall(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

namespace {

int closeerr(int fd) { return ::close(fd) == 0 || errno == EINTR ? 0 : errno; }

int tostdout(std::string_view text) {
    std::cout.flush();
    std::fflush(stdout);
    return writeall(1, text);
}

// In place, created or truncated (Truncate), or at the end (Append). A failed
// write leaves no part: a truncated file goes, an appended one is cut back.
int inplace(const Text& name, std::string_view text, bool append) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (fd < 0) return errno;
    struct stat st{};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    int err = writeall(fd, text);
    if (err && regular && append) {
        [[maybe_unused]] const int cut = ftruncate(fd, st.st_size);
    }
    const int cerr = closeerr(fd);
    if (!err) err = cerr;
    if (err && regular && !append) ::unlink(name.c_str());
    return err;
}

// A file of a set on its way: the name it replaces and its temporary file.
struct Staged {
    Text target, temp;  // temp empty: written in place, nothing to rename
    off_t size = 0;     // what temp holds
};

Text folderof(const Text& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == Text::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Text basenameof(const Text& path) {
    const std::size_t slash = path.rfind('/');
    return slash == Text::npos ? path : path.substr(slash + 1);
}

mode_t newfilemode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Writes one file of a set to a temporary file beside the name it replaces.
int stage(const Text& name, std::string_view text, bool synced, Staged& out) {
    Text target = name;
    struct stat st{};
    if (lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Through the link, as a write in place would go; a dangling link is replaced itself.
        if (char* real = realpath(name.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    out.target = target;
    mode_t mode = newfilemode();
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        // A device or a pipe is written to, never replaced by a file.
        if (!S_ISREG(st.st_mode)) return inplace(target, text, false);
        if (access(target.c_str(), W_OK) != 0) return errno;
        mode = st.st_mode & 07777;
    }
    // The temporary name tells whose it is, should a crash leave it behind.
    Text temp = temptemplate(folderof(target), basenameof(target).substr(0, 200));
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int err = fchmod(fd, mode) == 0 ? 0 : errno;
    if (!err) err = writeall(fd, text);
    if (!err && synced && fsync(fd) != 0) err = errno;
    const int cerr = closeerr(fd);
    if (!err) err = cerr;
    if (err) {
        ::unlink(temp.c_str());
        return err;
    }
    out.temp = temp;
    out.size = static_cast<off_t>(text.size());
    return 0;
}

void unstage(const std::vector<Staged>& staged) {
    for (const Staged& s : staged)
        if (!s.temp.empty()) ::unlink(s.temp.c_str());
}

}  // namespace

int putfiles(const std::vector<NamedText>& files, Put how, std::size_t& failed) {
    failed = 0;
    if (how == Put::Truncate || how == Put::Append) {
        for (; failed < files.size(); ++failed) {
            const NamedText& f = files[failed];
            const int err = f.name.empty() ? tostdout(f.text) : inplace(f.name, f.text, how == Put::Append);
            if (err) return err;
        }
        return 0;
    }
    std::vector<Staged> staged;
    for (; failed < files.size(); ++failed) {
        const NamedText& f = files[failed];
        Staged s;
        const int err = f.name.empty() ? tostdout(f.text) : stage(f.name, f.text, how == Put::ReplaceSynced, s);
        if (err) {
            unstage(staged);
            return err;
        }
        staged.push_back(s);
    }
    // Several renames: their record first, so that a kill between two of
    // them leaves a set that the next start finishes, never a mixed one.
    std::vector<PendingRename> pending;
    for (const Staged& s : staged)
        if (!s.temp.empty()) pending.push_back({s.temp, s.target, s.size});
    const bool recorded = how == Put::ReplaceSynced && pending.size() > 1;
    const Text folder = recorded ? folderof(files.front().name) : Text();
    if (recorded) {
        if (const int err = writerenames(folder, pending)) {
            unstage(staged);
            failed = 0;
            return err;
        }
    }
    for (failed = 0; failed < staged.size(); ++failed) {
        const Staged& s = staged[failed];
        if (s.temp.empty() || ::rename(s.temp.c_str(), s.target.c_str()) == 0) continue;
        const int err = errno;
        unstage({staged.begin() + static_cast<long>(failed), staged.end()});
        if (recorded) droprenames(folder, pending);
        return err;
    }
    // The set is in place, whatever becomes of its record: a record left
    // would only be found with nothing left to do. Said, not hidden.
    if (recorded)
        if (const int err = droprenames(folder, pending))
            std::fprintf(stderr, "\nwrite: %s: the set is written, its record of renames not cleared: %s\n",
                         files.front().name.c_str(), std::strerror(err));
    return 0;
}

int putfile(const Text& name, std::string_view text, Put how) {
    std::size_t failed = 0;
    return putfiles({{name, text}}, how, failed);
}

int reportput(const Text& name, int err) {
    if (!err) return 1;
    std::fprintf(stderr, "\nwrite: can't write %s: %s\n", name.c_str(), std::strerror(err));
    return 0;
}

int writefile(const Text& name, const Text& text) { return reportput(name, putfile(name, text, Put::Truncate)); }

int writefile(const Text& name, const CharMat& text) {
    Text all;
    for (const Text& r : text.rows) all += r;
    return writefile(name, all);
}

int appendfile(const Text& name, const Text& text) { return reportput(name, putfile(name, text, Put::Append)); }

long writefile(int fd, const Text& text) {
    if (fd == 1) std::cout.flush(), std::fflush(stdout);
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0)
        std::fprintf(stderr, "[write]: write error [%d] \n", static_cast<int>(n));
    else if (static_cast<std::size_t>(n) < text.size())
        std::fprintf(stderr, "[write]: no free space, [%d] bytes requested, [%d] bytes written \n",
                     static_cast<int>(text.size()), static_cast<int>(n));
    return static_cast<long>(n);
}

int openfile(const Text& mode, const Text& name) {
    const bool r = mode.find('r') != Text::npos;
    const bool w = mode.find('w') != Text::npos;
    const bool c = mode.find('c') != Text::npos;
    const bool a = mode.find('a') != Text::npos;
    int flags = 0;
    if (w || c || a)
        flags = r ? O_RDWR : O_WRONLY;
    else
        flags = O_RDONLY;
    if (a)
        flags |= O_CREAT | O_APPEND;
    else if (c)
        flags |= O_CREAT | O_EXCL;
    else if (w)
        flags |= O_CREAT | O_TRUNC;
    if (mode.find('n') != Text::npos) flags |= O_NONBLOCK;
    return ::open(name.c_str(), flags, 0664);
}

namespace {

// SIGQUIT is ignored while we wait for a command, as system() does: a quit
// key typed at the terminal is the command's, not ours. (SIGINT is not: it
// ends kavex, see util/stop.h.) Taken once the command has started, so that
// the command gets our own disposition.
class QuitIgnored {
public:
    QuitIgnored() {
        struct sigaction ign{};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGQUIT, &ign, &old_);
    }
    ~QuitIgnored() { sigaction(SIGQUIT, &old_, nullptr); }
    QuitIgnored(const QuitIgnored&) = delete;
    QuitIgnored& operator=(const QuitIgnored&) = delete;

private:
    struct sigaction old_{};
};

// A running child whose output we read: poll that deals with the stop
// signals as StopWatch says, and gives up the reading (-1, EINTR) once a
// later one has killed the child: what it left running elsewhere may still
// hold the pipe.
struct Watched {
    StopWatch watch;
    explicit Watched(pid_t pid) : watch(pid) {}
    int poll(pollfd* fds, nfds_t n) {
        for (;;) {
            const int r = stoppablepoll(fds, n, -1, watch.seen());
            if (r >= 0) return r;
            if (errno != EINTR) return r;
            if (watch.stopped()) {
                errno = EINTR;
                return -1;
            }
        }
    }
};

}  // namespace

pid_t spawnshell(const Text& cmd, const posix_spawn_file_actions_t* actions) {
    flushout();
    posix_spawnattr_t attr;
    if (int err = posix_spawnattr_init(&attr)) {
        errno = err;
        return -1;
    }
    // As system() gives its command: SIGINT and SIGQUIT at their defaults
    // unless we ignore them (a background job's stay ignored in its
    // commands), and no signal held back that we hold back for a moment ourselves.
    sigset_t def, mask;
    sigemptyset(&def);
    for (int sig : {SIGINT, SIGQUIT}) {
        struct sigaction now{};
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&def, sig);
    }
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGCHLD}) sigdelset(&mask, sig);
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    char sh[] = "sh", dashc[] = "-c";
    char* const argv[] = {sh, dashc, const_cast<char*>(cmd.c_str()), nullptr};
    pid_t pid = -1;
    int err;
    // Tried again every 10 ms while the system has no process to spare
    // (unless we are asked to end meanwhile).
    while ((err = posix_spawn(&pid, "/bin/sh", actions, &attr, argv, environ)) == EAGAIN && !StopSignal) pause10ms();
    posix_spawnattr_destroy(&attr);
    if (err) {
        errno = err;
        return -1;
    }
    return pid;
}

int shell(const Text& cmd) {
    const pid_t pid = spawnshell(cmd, nullptr);
    const int serr = errno;
    QuitIgnored quiet;
    if (pid < 0) {
        std::fprintf(stderr, "\nshell: cannot start /bin/sh: %s\n", std::strerror(serr));
        return -1;
    }
    return waitchild(pid);
}

Text shellword(const Text& s) {
    Text q = "'";
    for (char c : s) q += c == '\'' ? Text("'\\''") : Text(1, c);
    return q + "'";
}

int shellerr(const Text& cmd, Text& err) {
    err.clear();
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return shell(cmd);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 2);
    const pid_t pid = spawnshell(cmd, &fa);
    const int serr = errno;
    QuitIgnored quiet;
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);
    if (pid < 0) {
        ::close(p[0]);
        err = Text("cannot start /bin/sh: ") + std::strerror(serr);
        std::fprintf(stderr, "%s\n", err.c_str());
        return -1;
    }
    Watched child(pid);
    Text all;
    char buf[4096];
    for (;;) {
        pollfd pf{p[0], POLLIN, 0};
        if (child.poll(&pf, 1) < 0) break;
        const ssize_t n = ::read(p[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        all.append(buf, static_cast<std::size_t>(n));
        writeall(2, Text(buf, static_cast<std::size_t>(n)));
    }
    ::close(p[0]);
    const int status = waitchild(pid);
    while (!all.empty() && all.back() == '\n') all.pop_back();
    err = std::move(all);
    return status;
}

Text firstline(const Text& err) {
    const std::size_t a = err.find_first_not_of('\n');
    if (a == Text::npos) return Text();
    return err.substr(a, err.find('\n', a) - a);
}

Text lastline(const Text& err) {
    const std::size_t z = err.find_last_not_of('\n');
    if (z == Text::npos) return Text();
    const std::size_t nl = err.rfind('\n', z);
    const std::size_t a = nl == Text::npos ? 0 : nl + 1;
    return err.substr(a, z + 1 - a);
}

Text pipe(const Text& cmd, const Text& in) {
    int inp[2], outp[2];
    if (pipe2(inp, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "pipe: pipeout create failed\n");
        std::exit(1);
    }
    if (pipe2(outp, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "pipe: pipeback create failed\n");
        std::exit(1);
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, inp[0], 0);
    posix_spawn_file_actions_adddup2(&fa, outp[1], 1);
    // The command's standard input and output; every pipe end itself closes on exec.
    const pid_t pid = spawnshell(cmd, &fa);
    const int serr = errno;
    QuitIgnored quiet;
    posix_spawn_file_actions_destroy(&fa);
    closeordie(inp[0], "[pipe]: pipe read close failed");
    closeordie(outp[1], "[pipe]: pipeback write close failed");
    if (pid < 0) {
        std::fprintf(stderr, "[pipe]: cannot start /bin/sh: %s\n", std::strerror(serr));
        closeordie(inp[1], "[pipe]: pipe write close failed");
        closeordie(outp[0], "[pipe]: pipeback read close failed");
        return Text();
    }
    // The input is written as the output is read, a piece whenever the pipe
    // takes one, so that neither side waits on a full pipe whatever the sizes.
    // A command that stops reading makes the write fail with EPIPE: SIGPIPE
    // is held back meanwhile, and one it raised is taken away unseen.
    sigset_t pipeset, oldmask;
    sigemptyset(&pipeset);
    sigaddset(&pipeset, SIGPIPE);
    sigprocmask(SIG_BLOCK, &pipeset, &oldmask);
    sigset_t pending;
    sigpending(&pending);
    const bool pipewaiting = sigismember(&pending, SIGPIPE) == 1;
    int towrite = inp[1];
    if (in.empty()) {
        closeordie(towrite, "[pipe]: pipe write close failed");
        towrite = -1;
    } else {
        fcntl(towrite, F_SETFL, fcntl(towrite, F_GETFL) | O_NONBLOCK);
    }
    Watched child(pid);
    Text out;
    std::size_t done = 0;
    char buf[65536];
    for (bool reading = true; reading;) {
        pollfd pf[2] = {{outp[0], POLLIN, 0}, {towrite, POLLOUT, 0}};
        if (child.poll(pf, towrite >= 0 ? 2 : 1) < 0) break;
        if (towrite >= 0 && pf[1].revents) {
            const ssize_t n = ::write(towrite, in.data() + done, std::min<std::size_t>(65536, in.size() - done));
            if (n > 0) done += static_cast<std::size_t>(n);
            if ((n < 0 && errno != EINTR && errno != EAGAIN) || done == in.size()) {
                closeordie(towrite, "[pipe]: pipe write close failed");
                towrite = -1;
            }
        }
        if (pf[0].revents) {
            const ssize_t n = ::read(outp[0], buf, sizeof buf);
            if (n > 0) out.append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR) reading = false;
        }
    }
    if (towrite >= 0) closeordie(towrite, "[pipe]: pipe write close failed");
    if (!pipewaiting) {
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            const struct timespec now{0, 0};
            sigtimedwait(&pipeset, nullptr, &now);
        }
    }
    sigprocmask(SIG_SETMASK, &oldmask, nullptr);
    closeordie(outp[0], "[pipe]: pipeback read close failed");
    waitchild(pid);
    return out;
}

double sleep(double seconds) {
    if (!(seconds > 0)) seconds = 0;
    const double t0 = clock();
    // A stop signal ends every sleep: the pacing of the viewers must not hold the end.
    if (stoppablepoll(nullptr, 0, seconds) < 0 && errno == EINTR && !StopSignal) {
        const double left = seconds - (clock() - t0);
        std::fprintf(stderr, "\n[bxdl] sleep cut short \n");
        std::fprintf(stderr, "[bxdl] time remaining: %f sec. \n", left > 0 ? left : 0);
    }
    return clock() - t0;
}

double clock() {
    struct timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0;
}

namespace {
// Done once as the program starts, before main can make a pipe; main may call it again.
[[maybe_unused]] const bool stdfdsready = (ensurestdfds(), true);
}  // namespace

void ensurestdfds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open gives the lowest free descriptor, which is this one.
        const int got = ::open("/dev/null", O_RDWR);
        if (got >= 0 && got != fd) { dup2(got, fd); ::close(got); }
    }
}

PieceReader openpieces(const Text& name, Text& refused) {
    refused.clear();
    // stat first: a name that is no regular file is never opened (opening a
    // device can do things of its own).
    struct stat st{};
    if (stat(name.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) cantfind(name);
        else refused = errreason(errno);
        return {};
    }
    if (!(refused = statreason(st)).empty()) return {};
    // Without blocking: had a FIFO taken the name's place since, the open
    // still returns at once, and fstat refuses it.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) cantfind(name);
        else refused = errreason(errno);
        return {};
    }
    auto in = std::make_shared<RegularIn>(fd);
    if (fstat(fd, &st) != 0) refused = errreason(errno);
    else refused = statreason(st);
    if (!refused.empty()) return {};
    // A short pause lets an outside program that has just written the file finish.
    pause10ms();
    PieceReader r;
    r.size = static_cast<std::size_t>(st.st_size);
    r.read = [in](char* buf, std::size_t n, Text& why) { return in->read(buf, n, why); };
    return r;
}

int putpieces(const Text& name, const std::function<std::string_view()>& next) {
    if (name.empty()) {
        std::cout.flush();
        std::fflush(stdout);
        for (std::string_view piece; !(piece = next()).empty();)
            if (const int err = writeall(1, piece)) return err;
        return 0;
    }
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    struct stat st{};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    int err = 0;
    for (std::string_view piece; !err && !(piece = next()).empty();) err = writeall(fd, piece);
    const int cerr = closeerr(fd);
    if (!err) err = cerr;
    // As a write in place: a failure leaves no part of the file.
    if (err && regular) ::unlink(name.c_str());
    return err;
}

}  // namespace kx
