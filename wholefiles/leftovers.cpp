// The temporary files and folders that a killed session left behind. A live
// session holds a lock on each of its temporaries while it uses it (and its
// maker holds the folder's while it makes and locks one, world/filekinds.h):
// only one whose lock we can take ourselves is an ended session's, whatever
// program made it and in whichever PID namespace it runs. Each name is looked
// at relative to its opened folder, never through a symbolic link, and
// removed through that folder's descriptor (a workbench emptied through its
// own) only while the name is still the very file looked at and locked.
// A session folder may be a link to one that other sessions share (kept
// pages are, among users): only one inside our working directory is cleaned.
// Every look, lock and removal is a step of the World given.
#include "wholefiles/leftovers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "util/tempname.h"
#include "util/text.h"
#include "wholefiles/sets.h"

namespace kx {

namespace {

// A regular file of ours by what it is: this user's, one link.
bool ownfile(const FileInfo& what, uid_t me) {
    return what.kind == FileInfo::Kind::File && what.owner == me && what.links == 1;
}

// The names in an open folder through env, sorted: 0, or the errno of a
// listing that failed.
int names(const World& env, int folder, std::vector<Text>& out) {
    out.clear();
    const int err = env.list(folder, out);
    std::sort(out.begin(), out.end());
    return err;
}

// The same file, seen through the same mount where both looks tell it (a
// folder bound over itself is the same file through another mount).
bool same(const FileInfo& a, const FileInfo& b) {
    return a.device == b.device && a.inode == b.inode && a.kind == b.kind &&
           (!a.mount || !b.mount || a.mount == b.mount);
}
// The same folder whichever mount it is seen through: the walk up from a
// session folder meets the working directory by its inode.
bool samefolder(const FileInfo& a, const FileInfo& b) {
    return a.device == b.device && a.inode == b.inode && a.kind == b.kind;
}

// Whether what a folder holds is another file system than the folder: on
// another device, or a mount point on the same one (a bind mount keeps the
// device; its mount tells it). A mount not known (0) leaves the device to tell.
bool elsewhere(const FileInfo& what, const FileInfo& folder) {
    return what.device != folder.device || (what.mount && folder.mount && what.mount != folder.mount);
}

const Text OtherFileSystem = "it is another file system (a mount point)";

// Whether name in folder, not followed, is still the file looked at as then:
// 0, ENOENT when another file or none is there now, or the errno of a look
// that failed (the name is then left, and that is said).
int stillthere(const World& env, int folder, const Text& name, const FileInfo& then) {
    FileInfo now;
    if (const int err = env.checkat(folder, name, now)) return err;
    return same(now, then) ? 0 : ENOENT;
}

// A name as a message shows it: control characters as "?", cut to a readable length.
Text shown(const Text& name) {
    Text t = name;
    for (char& c : t)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return shortened(t);
}

// What became of one temporary.
struct Outcome {
    enum Kind { Removed, Failed, Left, Gone } kind = Gone;  // Gone: none to remove, nothing to say
    int err = 0;   // Failed
    Text why;      // Left
};

Outcome failed(int err) { return {Outcome::Failed, err, {}}; }
Outcome left(const Text& why) { return {Outcome::Left, 0, why}; }

const Text Held = "a running program holds it";

// A lock the file system does not take (as its makers go on without one).
bool nolocks(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == EINVAL; }

// Our temporary name in folder, looked at as st, opened and locked (LOCK_EX,
// not waiting) through env: fd gets it, or the outcome is said why not (held
// by a live process, a lock that cannot be tried there, an opening or lock
// that failed) or that it is gone.
bool lockedtemp(const World& env, int folder, const Text& name, const FileInfo& st, bool dir, Descriptor& fd,
                Outcome& why) {
    FileInfo now;
    const int err = env.locktemp(folder, name, dir, fd, now);
    if (err == ENOENT || err == ENOTDIR || err == ELOOP || err == ENXIO || (!err && !same(now, st))) {
        why = Outcome{};  // another file by now, or none: it is looked at again by the next start
        return false;
    }
    if (err == EWOULDBLOCK) why = left(Held);
    else if (nolocks(err)) why = left(Text("its lock cannot be tried: ") + std::strerror(err));
    else if (err) why = failed(err);
    return !err;
}

// A temporary file in folder, looked at as st: removed once locked by us.
Outcome removefile(const World& env, int folder, const Text& name, const FileInfo& st) {
    Descriptor fd;
    Outcome why;
    if (!lockedtemp(env, folder, name, st, false, fd, why)) return why;
    if (const int err = stillthere(env, folder, name, st)) return err == ENOENT ? Outcome{} : failed(err);
    const int err = env.removeat(folder, name);
    return err ? failed(err) : Outcome{Outcome::Removed, 0, {}};
}

// Why an entry of a workbench (looked at as bench) is none that kavex puts
// there; empty when it is one.
Text foreign(const Text& name, const FileInfo& in, const FileInfo& bench, uid_t me) {
    using K = FileInfo::Kind;
    Text what;
    if (elsewhere(in, bench)) what = "a mount point";
    else if (in.kind == K::Folder) what = "a folder";
    else if (in.kind == K::Link) what = "a symbolic link";
    else if (in.kind != K::File) what = "a special file";
    else if (in.owner != me) what = "a file of another user (uid " + std::to_string(in.owner) + ")";
    else if (in.links != 1) what = "a file with " + std::to_string(in.links) + " links";
    else return Text();
    return "it holds " + shown(name) + ", " + what + " that kavex did not put there";
}

// A workbench in folder, looked at as st: once locked by us, emptied through
// its own descriptor when it holds nothing but files of ours, then removed.
Outcome removeworkbench(const World& env, int folder, const Text& name, const FileInfo& st, uid_t me) {
    Descriptor fd;
    Outcome why;
    if (!lockedtemp(env, folder, name, st, true, fd, why)) return why;
    std::vector<Text> inside;
    if (const int err = names(env, fd.fd(), inside)) return failed(err);
    std::vector<FileInfo> looked;
    for (const Text& n : inside) {
        FileInfo in;
        if (const int err = env.checkat(fd.fd(), n, in)) return failed(err);
        if (const Text w = foreign(n, in, st, me); !w.empty()) return left(w);
        looked.push_back(in);
    }
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (const int err = stillthere(env, fd.fd(), inside[i], looked[i]))
            return failed(err == ENOENT ? ENOTEMPTY : err);  // another file there now, or no look
        if (const int err = env.removeat(fd.fd(), inside[i])) return failed(err);
    }
    // Only an empty workbench goes: a file put in it meanwhile stays.
    std::vector<Text> now;
    if (const int err = names(env, fd.fd(), now)) return failed(err);
    if (!now.empty()) return failed(ENOTEMPTY);
    if (const int err = stillthere(env, folder, name, st)) return err == ENOENT ? Outcome{} : failed(err);
    const int err = env.removedirat(folder, name);
    return err ? failed(err) : Outcome{Outcome::Removed, 0, {}};
}

// Whether the open folder, looked at as here, is the working directory
// (base) or lies below it: going up from it by its parents (never by a link)
// reaches base. 0, or the errno of a folder above that could not be opened
// (then it is not known).
int within(const World& env, int folder, const FileInfo& here, const FileInfo& base, bool& inside) {
    inside = false;
    FileInfo at = here;
    Descriptor held;
    for (int depth = 0; depth < 4096; ++depth) {
        if ((inside = samefolder(at, base))) return 0;
        Descriptor up;
        FileInfo parent;
        if (const int err = env.openup(depth ? held.fd() : folder, up, parent)) return err;
        if (samefolder(parent, at)) return 0;  // the root is its own parent
        held = std::move(up);
        at = parent;
    }
    return 0;
}

Text said(const Text& sub) { return sub.empty() ? "this working directory" : sub; }

// The temporaries of ours in an open folder, by name in an order the user
// can follow, with what each was looked at as.
struct Found {
    Leftover temp;  // by bare name
    FileInfo what;
};

// A name that could not be looked at: by bare name, and the errno why.
using Unlooked = std::pair<Text, int>;

// Looked for through env: 0, or the errno of a listing that failed (then
// none is found). A name of our shape that cannot be looked at is unlooked;
// one gone meanwhile is not said.
int temporaries(const World& env, int folder, uid_t me, std::vector<Found>& found, std::vector<Unlooked>& unlooked) {
    std::vector<Text> all;
    if (const int err = names(env, folder, all)) return err;
    for (const Text& name : all) {
        const bool file = tempfileshape(name), bench = tempfoldershape(name);
        if (!file && !bench) continue;
        FileInfo what;
        if (const int err = env.checkat(folder, name, what)) {
            if (err != ENOENT) unlooked.push_back({name, err});
            continue;
        }
        if (file && ownfile(what, me)) found.push_back({{name, false}, what});
        if (bench && what.kind == FileInfo::Kind::Folder && what.owner == me)
            found.push_back({{name, true}, what});
    }
    return 0;
}

}  // namespace

const std::vector<Text>& sessionfolders() {
    static const std::vector<Text> folders = {"", "PS", "RadialShow", "RadialAnalyse"};
    return folders;
}

bool tempfileshape(const Text& name) { return tempname(name); }

bool tempfoldershape(const Text& name) { return workbenchname(name); }

CleanUp removetemporaries(const Text& dir, const World& env, const RecordedTemps& keep) {
    CleanUp done;
    // The working directory first: each session folder is cleaned only as
    // one that lies in it. Not known, no folder is looked at; not there,
    // there is nothing to clean.
    Descriptor top;
    FileInfo base;
    if (const int err = env.openfolder(dir, top, base)) {
        if (err != ENOENT)
            for (const Text& sub : sessionfolders()) done.notlooked.push_back({said(sub), err});
        return done;
    }
    const uid_t me = env.user();
    for (const Text& sub : sessionfolders()) {
        const Text path = sub.empty() ? dir : dir == "." ? sub : dir + "/" + sub;
        Descriptor folder;
        FileInfo here = base;
        if (sub.empty()) {
            folder = std::move(top);
        } else if (const int err = env.openfolder(path, folder, here)) {
            if (err != ENOENT) done.notlooked.push_back({said(sub), err});
            continue;  // a folder not made yet holds nothing
        }
        const auto shownin = [&](const Text& name) { return sub.empty() ? name : sub + "/" + name; };
        LeftFolder whole{said(sub), {}, {}};
        bool inside = false;
        Text real;
        int err = within(env, folder.fd(), here, base, inside);
        if (!err && !inside && !(err = env.resolve(path, real)))
            whole.why = "it is " + real + ", outside this working directory";
        // Held while the temporaries are looked for and tried: a maker holds it
        // shared from making a name till it is locked. Where the file system
        // takes no locks, the clean-up goes on without, as the makers do.
        if (!err && whole.why.empty()) err = env.lockfolder(folder.fd(), FolderLockWait);
        if (err == EWOULDBLOCK)
            whole.why = "another program has held the folder locked for more than " +
                        std::to_string(static_cast<int>(FolderLockWait)) + " s";
        if (err && err != EWOULDBLOCK && !nolocks(err)) {
            done.notlooked.push_back({said(sub), err});
            continue;
        }
        std::vector<Found> found;
        std::vector<Unlooked> unlooked;
        if (const int err = temporaries(env, folder.fd(), me, found, unlooked)) {
            done.notlooked.push_back({said(sub), err});
            continue;
        }
        LeftFolder recorded{said(sub), {}, "the record of renames " + RenameRecord + " names them"};
        for (const Found& f : found) {
            const Text name = f.temp.path;
            const Leftover as{shownin(name), f.temp.folder};
            if (!whole.why.empty()) {
                whole.left.push_back(as);
                continue;
            }
            if (sub.empty() && !f.temp.folder) {
                if (std::find(keep.temps.begin(), keep.temps.end(), name) != keep.temps.end()) {
                    recorded.left.push_back(as);
                    continue;
                }
                if (keep.mayname(name)) {
                    done.failed.push_back({as, 0, "the record of renames may name it (" + keep.unread + ")"});
                    continue;
                }
            }
            // Another file system is never gone into, nor is a file of one removed.
            const Outcome o = elsewhere(f.what, here) ? left(OtherFileSystem)
                              : f.temp.folder         ? removeworkbench(env, folder.fd(), name, f.what, me)
                                                      : removefile(env, folder.fd(), name, f.what);
            if (o.kind == Outcome::Removed) done.removed.push_back(as);
            if (o.kind == Outcome::Failed) done.failed.push_back({as, o.err, {}});
            if (o.kind == Outcome::Left) done.lefttemps.push_back({as, o.why});
        }
        for (const Unlooked& u : unlooked) done.notlooked.push_back({shownin(u.first), u.second});
        if (!whole.left.empty()) done.left.push_back(std::move(whole));
        if (!recorded.left.empty()) done.left.push_back(std::move(recorded));
    }
    return done;
}

}  // namespace kx
