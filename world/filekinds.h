// The kinds that the World's file steps speak in: what a name is, how a
// text is put, a file read in pieces, a descriptor held, where a replace
// writes, how long a folder's lock is waited for. The real steps
// (platform/) speak in them too, and so does what is written over the World
// (wholefiles/), so that neither needs the other.
#pragma once

#include <sys/types.h>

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

// How putfile puts a text under a name: in place. A file replaced whole (a
// temporary file, then its rename) is made of the World's single steps
// (wholefiles/sets.h: replacefile, and putfiles for a set).
enum class Put {
    Truncate,  // in place, created or truncated; on failure what was written goes (no part is left)
    Append,    // at the end, created when missing; on failure the file is cut back to its old end
};

// Where a replace of a name writes, as the World's replacing finds it: the
// file it names, through a symbolic link to its target (a dangling link is
// replaced itself), with the permissions of the file it replaces (a new one:
// read and write for all, less the creation mask); a name that is no regular
// file (a device) is written in place.
struct Replacing {
    Text target;
    mode_t mode = 0;
    bool inplace = false;
};

// A regular file open for reading in pieces. read puts up to n bytes at buf
// and gives their count, 0 at the end, or -1 with the reason in refused (a
// read that failed, or a file that grew past MaxFileBytes while read).
struct PieceReader {
    std::function<long(char* buf, std::size_t n, Text& refused)> read;  // empty: not open
    std::size_t size = 0;  // its size when opened
};

// A descriptor of ours, let go when this goes in the way its maker gave (a
// real step closes it; a world that opens nothing makes none). That of a
// temporary file or folder of ours holds its lock (flock), which the kernel
// drops when the last descriptor of it is closed, however the process ends:
// a start tells a live session's temporary from one an ended session left by
// it (wholefiles/leftovers.h).
class Descriptor {
public:
    using Release = void (*)(int fd);
    Descriptor() = default;
    Descriptor(int fd, Release release) : fd_(fd), release_(fd >= 0 ? release : nullptr) {}
    Descriptor(Descriptor&& o) noexcept : fd_(o.fd_), release_(o.release_) {
        o.fd_ = -1;
        o.release_ = nullptr;
    }
    Descriptor& operator=(Descriptor&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            release_ = o.release_;
            o.fd_ = -1;
            o.release_ = nullptr;
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    int fd() const { return fd_; }
    void reset() {
        if (fd_ >= 0 && release_) release_(fd_);
        fd_ = -1;
        release_ = nullptr;
    }

private:
    int fd_ = -1;
    Release release_ = nullptr;
};

// Each temporary file and folder of ours is locked (flock LOCK_EX) by its
// maker, from the moment its name appears till it is renamed or removed: the
// maker holds a shared lock on the folder while it makes the name and locks
// it, and the start's clean-up an exclusive one while it looks for what to
// remove, so that the clean-up never finds a temporary made but not yet
// locked. A wait for a folder's lock ends after FolderLockWait seconds: a
// lock that something else holds longer holds up neither a keep nor a start,
// which go on without it. Where the file system takes no locks, a temporary
// is made all the same, unlocked.
inline constexpr double FolderLockWait = 2;

// A temporary folder of ours, as the World's tempdir makes it: locked by us
// while it is in use, and removed through the folder it was made in.
struct TempFolder {
    Text path;          // the template with its XXXXXX filled in
    Text name;          // its bare name in that folder
    Descriptor folder;  // the folder it was made in
    Descriptor self;    // itself, locked
};

}  // namespace kx
