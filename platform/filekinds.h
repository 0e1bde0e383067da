// The kinds that the World's file steps speak in: what a name is, how a
// text is put, a file read in pieces. Apart from platform/files.h, which
// declares the real steps, so that a room reaching files only through the
// World needs nothing that does them itself.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "util/array.h"
#include "util/instr.h"

namespace kx {

// The most bytes a file read by name may hold: what the largest accepted map
// can need in its biggest text form. A real map file gives each pixel a
// 15-character field and each row a line feed, under 16 bytes a pixel; a run
// file's count (a 32-bit integer, at most 11 characters) and its separator
// take 12, which leaves 4 bytes a pixel (64 MiB) for the header blocks and
// wider spacing. 16 x 16777216 pixels = 268435456 bytes (256 MiB). Tables,
// command files and page pieces are far smaller and share the bound.
constexpr std::size_t MaxFileBytes = 16 * MaxMapPixels;

// What a name is, as stat sees it (follow: through a final symbolic link) or
// lstat (the link itself).
struct FileInfo {
    enum class Kind { None, File, Folder, Link, Other };
    Kind kind = Kind::None;  // None: nothing there, or it cannot be looked at
    uid_t owner = 0;
    nlink_t links = 0;
    off_t size = 0;
    // Which file it is, and when its data and its inode last changed (ns
    // since the epoch): a write moves the change time on, and no program can
    // set that back.
    dev_t device = 0;
    ino_t inode = 0;
    long long modified = 0, changed = 0;
    // The mount it is seen through (its id), where the look gives it (a
    // look in a folder, platform/files.h lookat); 0 when not known. A bind
    // mount keeps the device, not the mount.
    std::uint64_t mount = 0;
};

// How putfile puts a text under a name.
enum class Put {
    Truncate,  // in place, created or truncated; on failure what was written goes (no part is left)
    Append,    // at the end, created when missing; on failure the file is cut back to its old end
    Replace,   // to a temporary file in the same folder, renamed over the name once all of it is
               // written: a crash or a failure leaves the old file or the new one, never a part
    ReplaceSynced,  // as Replace, the temporary file flushed to the disk (fsync) before the rename;
                    // a set of several files is old or new as a whole (platform/sets.h)
};

// A regular file open for reading in pieces. read puts up to n bytes at buf
// and gives their count, 0 at the end, or -1 with the reason in refused (a
// read that failed, or a file that grew past MaxFileBytes while read).
struct PieceReader {
    std::function<long(char* buf, std::size_t n, Text& refused)> read;  // empty: not open
    std::size_t size = 0;  // its size when opened
};

// A descriptor of ours, closed when this goes. That of a temporary file or
// folder of ours holds its lock (flock), which the kernel drops when the
// last descriptor of it is closed, however the process ends: a start tells a
// live session's temporary from one an ended session left by it
// (platform/leftovers.h).
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Descriptor& operator=(Descriptor&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    int fd() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// A temporary folder of ours, as the World's tempdir makes it: locked by us
// while it is in use, and removed through the folder it was made in.
struct TempFolder {
    Text path;          // the template with its XXXXXX filled in
    Text name;          // its bare name in that folder
    Descriptor folder;  // the folder it was made in
    Descriptor self;    // itself, locked
};

}  // namespace kx
