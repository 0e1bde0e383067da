// Files by name and by descriptor: whole reads, piece readers, single writes.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <utility>

#include "util/tempname.h"

namespace kx {

void pause10ms() {
    struct timespec ts{0, 10000000};
    nanosleep(&ts, nullptr);
}

namespace {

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

// What kind of thing a name that is no regular file names.
const char* kindof(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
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
Text statreason(const struct stat& st, std::size_t most) {
    if (S_ISDIR(st.st_mode)) return "is a folder";
    if (!S_ISREG(st.st_mode)) return Text("is not a regular file (") + kindof(st.st_mode) + ")";
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > most)
        return "holds " + std::to_string(static_cast<long long>(st.st_size)) + " bytes, more than the " +
               std::to_string(most) + " bytes a file read here may hold";
    return Text();
}

// A regular file open for reading, read in pieces; a file that grows past
// the bound while it is read is refused all the same.
class RegularIn {
public:
    RegularIn(int fd, std::size_t most) : fd_(fd), most_(most) {}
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
            if (total_ > most_) {
                refused = "grew past the " + std::to_string(most_) + " bytes a file read here may hold";
                return -1;
            }
            return static_cast<long>(got);
        }
    }

private:
    int fd_;
    std::size_t most_;
    std::size_t total_ = 0;
};

// A regular file read whole from its pieces, at most most bytes.
Text readregular(PieceReader& in, Text& refused, std::size_t most) {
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
            out.resize(std::min<std::size_t>(most, std::max<std::size_t>(2 * out.size(), got + sizeof probe)));
            std::memcpy(out.data() + got, probe, static_cast<std::size_t>(n));
        }
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}


// A file by name opened for reading in pieces, with the checks of how; a
// reader that is not open when it is refused (the reason in refused) or not
// there (missing, nothing said).
PieceReader opennamed(const Text& name, const ReadHow& how, Text& refused, bool& missing, FileInfo* opened) {
    refused.clear();
    missing = false;
    // stat first: a name that is no regular file is never opened (opening a
    // device can do things of its own).
    struct stat st{};
    if ((how.follow ? stat(name.c_str(), &st) : lstat(name.c_str(), &st)) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) missing = true;
        else refused = errreason(errno);
        return {};
    }
    if (!(refused = statreason(st, how.most)).empty()) return {};
    // Without blocking: had a FIFO taken the name's place since, the open
    // still returns at once, and fstat refuses it.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (how.follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) missing = true;
        else refused = errreason(errno);
        return {};
    }
    auto in = std::make_shared<RegularIn>(fd, how.most);
    if (fstat(fd, &st) != 0) refused = errreason(errno);
    else refused = statreason(st, how.most);
    if (!refused.empty()) return {};
    if (opened) *opened = infoof(st);
    // A short pause lets an outside program that has just written the file finish.
    if (how.settle) pause10ms();
    PieceReader r;
    r.size = static_cast<std::size_t>(st.st_size);
    r.read = [in](char* buf, std::size_t n, Text& why) { return in->read(buf, n, why); };
    return r;
}

}  // namespace

Text readfile(const Text& name, Text& refused, const ReadHow& how, FileInfo* opened) {
    bool missing = false;
    PieceReader in = opennamed(name, how, refused, missing, opened);
    if (missing && how.saymissing) cantfind(name);
    if (!in.read) return Text();
    return readregular(in, refused, how.most);
}

Text readfile(const Text& name, Text& refused) {
    if (name.empty()) {
        refused.clear();
        return readfile(name);
    }
    return readfile(name, refused, ReadHow{});
}

PieceReader openpieces(const Text& name, Text& refused) {
    bool missing = false;
    PieceReader in = opennamed(name, ReadHow{}, refused, missing, nullptr);
    if (missing) cantfind(name);
    return in;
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
    Text t = readfile(name, refused, ReadHow{});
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

void letgo(int fd) { ::close(fd); }

mode_t newfilemode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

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

}  // namespace

Descriptor closing(int fd) { return Descriptor(fd, letgo); }

int replacing(const Text& name, Replacing& out) {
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
    out.mode = newfilemode();
    out.inplace = false;
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        // A device or a pipe is written to, never replaced by a file.
        if (!S_ISREG(st.st_mode)) {
            out.inplace = true;
            return 0;
        }
        if (access(target.c_str(), W_OK) != 0) return errno;
        out.mode = st.st_mode & 07777;
    }
    return 0;
}

namespace {

// The six characters of a temporary's name that end its template, from the
// alphabet mkostemp uses.
void fillname(Text& name) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char r[6];
    if (getrandom(r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
        static unsigned long n = 0;
        struct timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        unsigned long x = static_cast<unsigned long>(ts.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 20) ^ ++n;
        for (unsigned char& c : r) c = static_cast<unsigned char>(x >>= 5);
    }
    for (std::size_t i = 0; i < sizeof r; ++i) name[name.size() - 6 + i] = alphabet[r[i] % 62];
}

// The folder a temporary is made in, open, and share-locked while it is
// made: a clean-up then waits till the new name is locked. When the folder
// cannot be read (only written into) or locked, it is made all the same.
class MakingIn {
public:
    explicit MakingIn(const Text& folder) {
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0) {
            locked_ = lockwithin(fd_, LOCK_SH, FolderLockWait) == 0;
        } else {
            fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            err_ = fd_ < 0 ? errno : 0;
        }
    }
    MakingIn(const MakingIn&) = delete;
    MakingIn& operator=(const MakingIn&) = delete;
    ~MakingIn() {
        done();
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    int err() const { return err_; }
    void done() {
        if (locked_) flock(fd_, LOCK_UN);
        locked_ = false;
    }
    // The descriptor, kept by the caller once this goes.
    int take() {
        done();
        return std::exchange(fd_, -1);
    }

private:
    int fd_ = -1, err_ = 0;
    bool locked_ = false;
};

// A new file (for us alone) or folder in folder, named as tmpl (a bare name
// ending in XXXXXX) with those six filled in, open and locked: name gets its
// name, fd its descriptor. 0 or the errno.
int makelocked(int folder, const Text& tmpl, bool dir, Text& name, int& fd) {
    for (int tries = 0; tries < 1000; ++tries) {
        name = tmpl;
        fillname(name);
        if (dir) {
            if (mkdirat(folder, name.c_str(), 0700) == 0) {
                fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0) {
                    const int err = errno;
                    unlinkat(folder, name.c_str(), AT_REMOVEDIR);
                    return err;
                }
            }
        } else {
            fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }
        if (fd >= 0) {
            // A file system that takes no locks has a temporary all the same.
            flock(fd, LOCK_EX | LOCK_NB);
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

}  // namespace

int lockwithin(int fd, int op, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long pause = 1000000;  // 1 ms, growing to 20
    for (;;) {
        if (flock(fd, op | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return errno;
        if (std::chrono::steady_clock::now() >= until) return EWOULDBLOCK;
        struct timespec ts{0, pause};
        nanosleep(&ts, nullptr);
        pause = std::min(2 * pause, 20000000L);
    }
}

int locktemp(int folder, const Text& name, bool isfolder, Descriptor& held, FileInfo& what) {
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (isfolder ? O_DIRECTORY : 0);
    held = closing(::openat(folder, name.c_str(), O_RDONLY | flags));
    int err = held.fd() < 0 ? errno : flock(held.fd(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    // A file we may not read is opened for writing (never truncated); so is
    // one where a lock is taken as a write lock (NFS), which needs it.
    if ((err == EBADF || err == EACCES) && !isfolder) {
        held = closing(::openat(folder, name.c_str(), (err == EBADF ? O_RDWR : O_WRONLY) | flags));
        err = held.fd() < 0 ? errno : flock(held.fd(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    }
    if (!err) err = lookat(held.fd(), "", what);
    if (err) held.reset();
    return err;
}

int openup(int folder, Descriptor& above, FileInfo& what) {
    Descriptor up = closing(::openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (up.fd() < 0) return errno;
    if (const int err = lookat(up.fd(), "", what)) return err;
    above = std::move(up);
    return 0;
}

int resolvepath(const Text& path, Text& real) {
    char* r = realpath(path.c_str(), nullptr);
    if (!r) return errno;
    real = r;
    std::free(r);
    return 0;
}

int maketempdir(const Text& tmpl, TempFolder& made) {
    MakingIn in(folderof(tmpl));
    if (in.fd() < 0) return in.err();
    Text name;
    int fd = -1;
    if (const int err = makelocked(in.fd(), basenameof(tmpl), true, name, fd)) return err;
    made.path = tmpl.substr(0, tmpl.size() - 6) + name.substr(name.size() - 6);
    made.name = name;
    made.self = closing(fd);
    made.folder = closing(in.take());
    return 0;
}

int puttemp(const Text& target, std::string_view text, std::optional<mode_t> mode, bool synced, Text& temp,
            Descriptor& held) {
    // The temporary name tells whose it is, should a crash leave it behind.
    const Text folder = folderof(target);
    Text name;
    int fd = -1;
    MakingIn in(folder);
    if (in.fd() < 0) return in.err();
    if (const int err = makelocked(in.fd(), temptemplate(".", basenameof(target).substr(0, 200)), false, name, fd))
        return err;
    in.done();
    const Text made = folder == "." ? name : folder + "/" + name;
    int err = !mode || fchmod(fd, *mode) == 0 ? 0 : errno;
    if (!err) err = writeall(fd, text);
    if (!err && synced && fsync(fd) != 0) err = errno;
    // The lock stays with a second descriptor till the caller is done with
    // the file; closing this one says what a close may say of the writes.
    const int keep = err ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (!err && keep < 0) err = errno;
    const int cerr = closeerr(fd);
    if (!err) err = cerr;
    if (err) {
        ::unlinkat(in.fd(), name.c_str(), 0);
        if (keep >= 0) ::close(keep);
        return err;
    }
    temp = made;
    held = closing(keep);
    return 0;
}

int putfile(const Text& name, std::string_view text, Put how) {
    if (name.empty()) return tostdout(text);
    return inplace(name, text, how == Put::Append);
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

FileInfo infoof(const struct stat& st) {
    FileInfo i;
    i.kind = S_ISREG(st.st_mode)   ? FileInfo::Kind::File
             : S_ISDIR(st.st_mode) ? FileInfo::Kind::Folder
             : S_ISLNK(st.st_mode) ? FileInfo::Kind::Link
                                   : FileInfo::Kind::Other;
    i.owner = st.st_uid;
    i.links = st.st_nlink;
    i.size = st.st_size;
    i.device = st.st_dev;
    i.inode = st.st_ino;
    i.modified = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    i.changed = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    return i;
}

int lookat(int folder, const Text& name, FileInfo& what) {
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name.empty() ? AT_EMPTY_PATH : 0);
#ifdef STATX_MNT_ID
    struct statx sx{};
    if (::statx(folder, name.c_str(), flags, STATX_BASIC_STATS | STATX_MNT_ID, &sx) == 0) {
        struct stat st{};
        st.st_mode = sx.stx_mode;
        st.st_uid = sx.stx_uid;
        st.st_nlink = sx.stx_nlink;
        st.st_size = static_cast<off_t>(sx.stx_size);
        st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        st.st_ino = sx.stx_ino;
        st.st_mtim = {static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)};
        st.st_ctim = {static_cast<time_t>(sx.stx_ctime.tv_sec), static_cast<long>(sx.stx_ctime.tv_nsec)};
        what = infoof(st);
        if (sx.stx_mask & STATX_MNT_ID) what.mount = sx.stx_mnt_id;
        return 0;
    }
    if (errno != ENOSYS) return errno;  // a system without statx: fstatat tells all but the mount
#endif
    struct stat st{};
    if (::fstatat(folder, name.c_str(), &st, flags) != 0) return errno;
    what = infoof(st);
    return 0;
}

int openfolder(const Text& path, Descriptor& folder, FileInfo& what) {
    Descriptor fd = closing(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.fd() < 0) return errno;
    if (const int err = lookat(fd.fd(), "", what)) return err;
    folder = std::move(fd);
    return 0;
}

int listfolder(int folder, std::vector<Text>& names) {
    names.clear();
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    int err = 0;
    for (;;) {
        errno = 0;  // readdir tells its end from its failure only so
        const dirent* e = ::readdir(d);
        if (!e) {
            err = errno;
            break;
        }
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    if (err) names.clear();
    return err;
}

FileInfo look(const Text& path, bool follow) {
    struct stat st{};
    if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return FileInfo{};
    return infoof(st);
}

bool readable(const Text& path) { return faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0; }

int renamefile(const Text& from, const Text& to) { return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno; }

int removefile(const Text& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int removeat(int folder, const Text& name) { return ::unlinkat(folder, name.c_str(), 0) == 0 ? 0 : errno; }

int removedirat(int folder, const Text& name) {
    return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int syncfolder(const Text& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    if (::close(fd) != 0 && !err && errno != EINTR) err = errno;
    return err;
}

}  // namespace kx
