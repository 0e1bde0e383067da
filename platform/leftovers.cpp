// The temporary files and folders that a killed session left behind. Each
// name is looked at relative to its opened folder, never through a symbolic
// link, and removed by its path only while that path still leads to the very
// file looked at. A session folder may be a link to one that other sessions
// share (kept pages are, among users): only one inside our working directory
// that no other running kavex of ours works in is cleaned, so that no
// temporary a live session uses goes.
#include "platform/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/proc.h"
#include "platform/sets.h"
#include "util/tempname.h"

namespace kx {

namespace {

// A regular file of ours by what it is: this user's, one link.
bool ownfile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1; }

// The names in an open folder (the descriptor stays open); false when it
// cannot be read.
bool names(int dirfd, std::vector<Text>& out) {
    const int fd = dup(dirfd);
    if (fd < 0) return false;
    DIR* d = fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.emplace_back(e->d_name);
    closedir(d);
    return true;
}

bool same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether path, not followed, is still the file looked at as st.
bool stillthere(const Text& path, const struct stat& st) {
    struct stat now{};
    return lstat(path.c_str(), &now) == 0 && same(now, st) && (now.st_mode & S_IFMT) == (st.st_mode & S_IFMT);
}

// A file removed by its path through env: 0, the errno of its removal, or
// -1 when the path no longer leads to it (nothing removed, nothing to say).
int removefile(const World& env, const Text& path, const struct stat& st) {
    if (!stillthere(path, st)) return -1;
    return env.remove(path);
}

// A workbench inside folder (at path): removed with its files when it holds
// nothing but files of ours. 0, the errno of the removal that failed, or -1
// when it is none to remove.
int removeworkbench(const World& env, int folder, const Text& name, const Text& path) {
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    std::vector<Text> inside;
    std::vector<struct stat> sts;
    struct stat self{};
    bool ours = names(fd, inside) && fstat(fd, &self) == 0 && stillthere(path, self);
    for (const Text& n : inside) {
        struct stat st{};
        if (!ours || fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !ownfile(st)) {
            ours = false;
            break;
        }
        sts.push_back(st);
    }
    int err = ours ? 0 : -1;
    for (std::size_t i = 0; !err && i < inside.size(); ++i)
        if ((err = removefile(env, path + "/" + inside[i], sts[i])) < 0) err = ENOTEMPTY;  // another file there now
    // Only an empty workbench goes: a file put in it meanwhile stays.
    std::vector<Text> now;
    if (!err && (!names(fd, now) || !now.empty())) err = ENOTEMPTY;
    if (!err && !stillthere(path, self)) err = -1;
    ::close(fd);
    return err ? err : env.removeall(path);
}

// Whether the open folder is the working directory (base) or lies below it:
// going up from it by its parents (never by a link) reaches base.
bool within(int folder, const struct stat& base) {
    struct stat st{};
    int at = ::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool inside = false;
    for (int depth = 0; at >= 0 && fstat(at, &st) == 0 && depth < 4096; ++depth) {
        if ((inside = same(st, base))) break;
        const int up = ::openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat parent{};
        const bool top = up < 0 || fstat(up, &parent) != 0 || same(parent, st);  // the root is its own parent
        ::close(at);
        at = up;
        if (top) break;
    }
    if (at >= 0) ::close(at);
    return inside;
}

Text realname(const Text& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    const Text r = real;
    std::free(real);
    return r;
}

Text said(const Text& sub) { return sub.empty() ? "this working directory" : sub; }

// A session folder of another running kavex of ours.
struct Theirs {
    struct stat st{};
    long pid = 0;
    Text sub, cwd;
};

// The session folders of the other running kavex programs of ours; base is
// our working directory. One that works in it too is a start that our lock
// refuses, and has none.
std::vector<Theirs> otherfolders(const struct stat& base) {
    std::vector<Theirs> all;
    for (const long pid : otherkavex()) {
        const Text cwd = "/proc/" + std::to_string(pid) + "/cwd";
        struct stat st{};
        if (stat(cwd.c_str(), &st) != 0 || same(st, base)) continue;
        char buf[PATH_MAX];
        const ssize_t n = readlink(cwd.c_str(), buf, sizeof buf);
        const Text where = n > 0 ? Text(buf, static_cast<std::size_t>(n)) : cwd;
        for (const Text& sub : sessionfolders()) {
            Theirs t;
            if (stat((sub.empty() ? cwd : cwd + "/" + sub).c_str(), &t.st) != 0) continue;
            t.pid = pid;
            t.sub = sub;
            t.cwd = where;
            all.push_back(t);
        }
    }
    return all;
}

// A session folder, open, and the temporaries of ours in it, by name.
struct Folder {
    Text sub, path;
    int fd = -1;
    struct stat st{};
    std::vector<Leftover> temps;  // by bare name
};

}  // namespace

const std::vector<Text>& sessionfolders() {
    static const std::vector<Text> folders = {"", "PS", "RadialShow", "RadialAnalyse"};
    return folders;
}

bool tempfileshape(const Text& name) { return tempname(name); }

bool tempfoldershape(const Text& name) { return workbenchname(name); }

CleanUp removetemporaries(const Text& dir, const World& env, const std::vector<Text>& keep) {
    CleanUp done;
    struct stat base{};
    if (stat(dir.c_str(), &base) != 0) return done;
    // Every folder is listed before the running sessions are looked for: a
    // temporary listed was made before the look, so a live session that uses
    // it is seen by it.
    std::vector<Folder> folders;
    for (const Text& sub : sessionfolders()) {
        Folder f;
        f.sub = sub;
        f.path = sub.empty() ? dir : dir == "." ? sub : dir + "/" + sub;
        f.fd = ::open(f.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (f.fd < 0) continue;  // a folder not made yet holds nothing
        std::vector<Text> all;
        if (fstat(f.fd, &f.st) != 0 || !names(f.fd, all)) {
            ::close(f.fd);
            continue;
        }
        std::sort(all.begin(), all.end());  // said in an order the user can follow
        for (const Text& name : all) {
            const bool file = tempfileshape(name), bench = tempfoldershape(name);
            if (!file && !bench) continue;
            struct stat st{};
            if (fstatat(f.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISREG(st.st_mode) && file && ownfile(st)) f.temps.push_back({name, false});
            if (S_ISDIR(st.st_mode) && bench && st.st_uid == geteuid()) f.temps.push_back({name, true});
        }
        if (f.temps.empty()) {
            ::close(f.fd);
            continue;
        }
        folders.push_back(std::move(f));
    }
    const std::vector<Theirs> theirs = folders.empty() ? std::vector<Theirs>() : otherfolders(base);
    for (Folder& f : folders) {
        const auto shown = [&](const Text& name) { return f.sub.empty() ? name : f.sub + "/" + name; };
        LeftFolder left{said(f.sub), {}, {}};
        if (!within(f.fd, base)) {
            left.why = "it is " + realname(f.path) + ", outside this working directory";
        } else {
            for (const Theirs& t : theirs)
                if (same(t.st, f.st)) {
                    left.why = "it is also " + said(t.sub) + " of kavex process " + std::to_string(t.pid) +
                               ", working in " + t.cwd;
                    if (t.sub.empty()) left.why = "kavex process " + std::to_string(t.pid) + " works in it";
                    break;
                }
        }
        LeftFolder recorded{said(f.sub), {}, "the record of renames " + RenameRecord + " names them"};
        for (const Leftover& l : f.temps) {
            if (!left.why.empty()) {
                left.left.push_back({shown(l.path), l.folder});
                continue;
            }
            if (f.sub.empty() && !l.folder && std::find(keep.begin(), keep.end(), l.path) != keep.end()) {
                recorded.left.push_back({shown(l.path), false});
                continue;
            }
            struct stat st{};
            if (fstatat(f.fd, l.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            const Text path = f.path == "." ? l.path : f.path + "/" + l.path;
            int err = -1;
            if (!l.folder && S_ISREG(st.st_mode) && ownfile(st)) err = removefile(env, path, st);
            if (l.folder && S_ISDIR(st.st_mode) && st.st_uid == geteuid()) err = removeworkbench(env, f.fd, l.path, path);
            if (err == 0) done.removed.push_back({shown(l.path), l.folder});
            if (err > 0) done.failed.push_back({{shown(l.path), l.folder}, err});
        }
        if (!left.why.empty()) done.left.push_back(std::move(left));
        if (!recorded.left.empty()) done.left.push_back(std::move(recorded));
        ::close(f.fd);
    }
    return done;
}

}  // namespace kx
