// One kavex per working directory.
#include "platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace kx {

namespace {

// The process number the holder wrote into the lock file; empty while it has
// not yet written it.
std::string holder(int fd) {
    char buf[32];
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return std::string();
    std::string s(buf, static_cast<std::size_t>(n));
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Why the open lock file is none that kavex made (it is written into);
// empty when it is one.
std::string notours(int fd) {
    struct stat st{};
    if (fstat(fd, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "it is no regular file";
    if (st.st_uid != geteuid()) return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    if (st.st_nlink != 1) return "it has " + std::to_string(st.st_nlink) + " links, one to a file elsewhere";
    return std::string();
}

}  // namespace

int takelock() {
    // Written into only once it is known to be ours: a hard link to a file
    // elsewhere is not cut down. A FIFO does not hold the start.
    const int fd = ::open(LockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
        std::printf(" ... kavex: cannot open the lock file %s of this working directory: %s\n", LockName.c_str(),
                    std::strerror(errno));
        std::fflush(stdout);
        return -1;
    }
    if (const std::string why = notours(fd); !why.empty()) {
        std::printf(" ... kavex: cannot use the lock file %s of this working directory: %s; remove it and start "
                    "again\n",
                    LockName.c_str(), why.c_str());
        std::fflush(stdout);
        ::close(fd);
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err != EWOULDBLOCK) {
            std::printf(" ... kavex: cannot lock %s: %s\n", LockName.c_str(), std::strerror(err));
        } else {
            // The holder writes its number right after it took the lock: give
            // it a moment to, should we have come in between.
            std::string pid = holder(fd);
            for (int i = 0; i < 100 && pid.empty(); ++i) {
                struct timespec ts{0, 10000000};
                nanosleep(&ts, nullptr);
                pid = holder(fd);
            }
            std::printf("kavex already runs in this working directory (process %s)\n",
                        pid.empty() ? "unknown" : pid.c_str());
        }
        std::fflush(stdout);
        ::close(fd);
        return -1;
    }
    const std::string me = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, me.data(), me.size(), 0) != static_cast<ssize_t>(me.size())) {
        // The lock holds all the same; only a second kavex's message lacks our number.
        std::fprintf(stderr, " ... kavex: cannot write into the lock file %s: %s\n", LockName.c_str(),
                     std::strerror(errno));
    }
    return fd;
}

}  // namespace kx
