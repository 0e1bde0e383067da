// A set of files replaced by renames, old or new as a whole. The record is a
// small text: a first line "kavex renames", then one line per rename,
// "SIZE N:TEMP M:TARGET" (N and M the byte lengths of the two paths, so that
// any character may stand in a path). Paths inside the record's folder are
// relative to it, others absolute. The record is put in place by a rename of
// its own only after every temporary file is written and flushed to the disk:
// a record that is there is whole, and a temporary file it names that has its
// recorded size is whole too.
#include "util/renameset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>

#include "util/sys.h"

namespace kx {

namespace {

const Text Header = "kavex renames\n";

Text inside(const Text& folder, const Text& name) { return folder == "." ? name : folder + "/" + name; }

Text folderof(const Text& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == Text::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Text cwd() {
    char* here = getcwd(nullptr, 0);
    Text t = here ? here : ".";
    std::free(here);
    return t;
}

// A path as the record holds it: relative to folder when it lies there.
Text recorded(const Text& folder, const Text& path) {
    Text p = path;
    if (p.rfind("./", 0) == 0) p = p.substr(2);
    if (folder == "." && p[0] != '/') return p;
    if (p.rfind(folder + "/", 0) == 0 && folder != "/") return p.substr(folder.size() + 1);
    return p[0] == '/' ? p : cwd() + "/" + p;
}

// A recorded path as the program names it now.
Text resolved(const Text& folder, const Text& path) { return path[0] == '/' ? path : inside(folder, path); }

// The folder's entries flushed to the disk. A file system that cannot flush
// a folder (EINVAL) has nothing more to give.
int syncfolder(const Text& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    if (::close(fd) != 0 && !err && errno != EINTR) err = errno;
    return err;
}

// "N:TEXT" at p, p moved past it; false when it is not there.
bool field(const Text& t, std::size_t& p, Text& out) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(t.c_str() + p, &end, 10);
    const std::size_t at = static_cast<std::size_t>(end - t.c_str());
    if (at == p || at >= t.size() || t[at] != ':' || n > t.size() - at - 1) return false;
    out = t.substr(at + 1, n);
    p = at + 1 + n;
    return true;
}

bool parse(const Text& t, std::vector<PendingRename>& out) {
    if (t.rfind(Header, 0) != 0) return false;
    for (std::size_t p = Header.size(); p < t.size();) {
        PendingRename r;
        char* end = nullptr;
        const long long size = std::strtoll(t.c_str() + p, &end, 10);
        const std::size_t at = static_cast<std::size_t>(end - t.c_str());
        if (at == p || size < 0 || at >= t.size() || t[at] != ' ') return false;
        r.size = static_cast<off_t>(size);
        p = at + 1;
        if (!field(t, p, r.temp) || p >= t.size() || t[p] != ' ') return false;
        ++p;
        if (!field(t, p, r.target) || p >= t.size() || t[p] != '\n') return false;
        ++p;
        if (r.temp.empty() || r.target.empty()) return false;
        out.push_back(std::move(r));
    }
    return !out.empty();
}

bool readrecord(const Text& name, Text& out) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 20);
    char buf[4096];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

}  // namespace

int writerenames(const Text& folder, const std::vector<PendingRename>& renames) {
    Text text = Header;
    for (const PendingRename& r : renames) {
        const Text temp = recorded(folder, r.temp), target = recorded(folder, r.target);
        text += std::to_string(static_cast<long long>(r.size)) + " " + std::to_string(temp.size()) + ":" + temp + " " +
                std::to_string(target.size()) + ":" + target + "\n";
    }
    Text temp = inside(folder, RenameRecord + ".XXXXXX");
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int err = writeall(fd, text);
    if (!err && fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err && errno != EINTR) err = errno;
    if (!err && ::rename(temp.c_str(), inside(folder, RenameRecord).c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temp.c_str());
        return err;
    }
    // The record must be on the disk before the first rename it covers.
    if ((err = syncfolder(folder))) ::unlink(inside(folder, RenameRecord).c_str());
    return err;
}

int droprenames(const Text& folder, const std::vector<PendingRename>& renames) {
    // The renames on the disk before the record that would redo them goes.
    std::set<Text> folders;
    for (const PendingRename& r : renames) folders.insert(folderof(r.target));
    int err = 0;
    for (const Text& f : folders)
        if (const int e = syncfolder(f); e && !err) err = e;
    if (::unlink(inside(folder, RenameRecord).c_str()) != 0 && !err) err = errno;
    return err;
}

int finishrenames(const Text& folder) {
    const Text record = inside(folder, RenameRecord);
    struct stat st{};
    if (lstat(record.c_str(), &st) != 0) return 0;
    Text text;
    std::vector<PendingRename> renames;
    if (!readrecord(record, text) || !parse(text, renames)) {
        // Only a rename puts the record in place, so this is none of ours.
        std::cout << " ... kavex: " << record << " is no record of renames; left as it is" << std::endl;
        return 0;
    }
    int renamed = 0;
    Text names, notwhole;
    std::set<Text> folders;
    for (const PendingRename& r : renames) {
        names += (names.empty() ? "" : ", ") + r.target;
        const Text temp = resolved(folder, r.temp), target = resolved(folder, r.target);
        folders.insert(folderof(target));
        struct stat ts{};
        if (lstat(temp.c_str(), &ts) != 0) continue;  // renamed before the stop
        if (!S_ISREG(ts.st_mode) || ts.st_size != r.size) {
            notwhole += (notwhole.empty() ? "" : ", ") + r.temp + " holds " + std::to_string(ts.st_size) +
                        " of " + std::to_string(static_cast<long long>(r.size)) + " bytes";
            continue;
        }
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            notwhole += (notwhole.empty() ? "" : ", ") + r.temp + " cannot be renamed: " + std::strerror(errno);
            continue;
        }
        ++renamed;
    }
    for (const Text& f : folders) syncfolder(f);
    const bool dropped = ::unlink(record.c_str()) == 0;
    const Text of = " (" + std::to_string(renamed) + " of " + std::to_string(renames.size()) + " replaced now)";
    if (!notwhole.empty())
        std::cout << " ... kavex: a set of files an earlier run was stopped in could not be finished (" << notwhole
                  << "): " << names << " may be mixed" << std::endl;
    else if (renamed > 0)
        std::cout << " ... kavex: finished writing " << names << ", a set an earlier run was stopped in" << of
                  << (dropped ? "" : "; " + record + " cannot be removed") << std::endl;
    return renamed;
}

}  // namespace kx
