// A set of files replaced by renames, old or new as a whole. The record is a
// small text: a first line "kavex renames", then one line per rename,
// "SIZE N:TEMP M:TARGET" (N and M the byte lengths of the two names, so that
// any character may stand in a name). Both names are bare names of files in
// the record's folder. The record is put in place by a rename of its own only
// after every temporary file is written and flushed to the disk: a record
// that is there is whole, and a temporary file it names that has its
// recorded size is whole too. Anyone who can write into the folder can put a
// file under the record's name, so a record is finished only when all it
// names is what one of our sets would leave there.
#include "platform/sets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <set>
#include <utility>

#include "util/tempname.h"
#include "util/text.h"

namespace kx {

namespace {

const Text Header = "kavex renames\n";

Text inside(const Text& folder, const Text& name) { return folder == "." ? name : folder + "/" + name; }

bool barename(const Text& name) { return !name.empty() && name != "." && name != ".." && name.find('/') == Text::npos; }

// The bare name of path in folder: path is folder/NAME (or NAME, ./NAME
// when folder is "."), NAME holding no "/". False when it is no file of folder
// itself.
bool barein(const Text& folder, const Text& path, Text& name) {
    Text p = path;
    if (folder == ".") {
        if (p.rfind("./", 0) == 0) p = p.substr(2);
    } else {
        if (p.rfind(folder + "/", 0) != 0) return false;
        p = p.substr(folder.size() + 1);
    }
    if (!barename(p)) return false;
    name = p;
    return true;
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

// The record as a start reads it: never through a link, under 1 MiB, at
// once and without a notice; false when it cannot be read so.
bool readrecord(const Text& name, Text& out, FileInfo& st) {
    ReadHow how;
    how.follow = false;
    how.most = (1 << 20) - 1;
    how.settle = false;
    how.saymissing = false;
    Text refused;
    out = readfile(name, refused, how, &st);
    return refused.empty() && st.kind == FileInfo::Kind::File;
}

// A name as it can be shown on a terminal: control characters as "?".
Text shown(const Text& name) {
    Text t = name;
    for (char& c : t)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return t;
}

// Why a file of ours (the record, a target, a temporary) is none: a symbolic
// link, or of another user. Empty when it is neither.
Text notours(const FileInfo& st) {
    if (st.kind == FileInfo::Kind::Link) return "is a symbolic link";
    if (st.owner != geteuid()) return "belongs to another user (uid " + std::to_string(st.owner) + ")";
    return Text();
}

// Why a temporary file a record names is none that a set of ours leaves:
// empty when it is.
Text tempnotours(const FileInfo& st) {
    if (const Text why = notours(st); !why.empty()) return "the temporary file " + why;
    if (st.kind != FileInfo::Kind::File) return "the temporary file is no regular file";
    if (st.links != 1) return "the temporary file has " + std::to_string(st.links) + " links";
    return Text();
}

// Why an entry of a record is none that a set of ours leaves; empty when it is.
Text refusal(const Text& folder, const PendingRename& r, const std::vector<Text>& targets) {
    if (!barename(r.target)) return "the target is no file of this folder itself";
    if (std::find(targets.begin(), targets.end(), r.target) == targets.end())
        return "the target is none of the files written here as a set";
    if (!barename(r.temp)) return "the temporary file is no file of this folder itself";
    if (!tempof(r.temp, r.target)) return "the temporary file is not named as ours for its target";
    if (const FileInfo st = look(inside(folder, r.target), false); st.kind != FileInfo::Kind::None) {
        if (const Text why = notours(st); !why.empty()) return "the target " + why;
        if (st.kind != FileInfo::Kind::File) return "the target is no regular file";
    }
    if (const FileInfo st = look(inside(folder, r.temp), false); st.kind != FileInfo::Kind::None)
        return tempnotours(st);
    return Text();
}

// An entry as a message names it; a name of any length cut to a readable one.
Text entryof(const PendingRename& r) {
    return "its entry " + shortened(shown(r.temp)) + " -> " + shortened(shown(r.target)) + ": ";
}

// A rename put another file than the temporary checked over the target
// (swapped in between): that file goes back under the temporary's name, so
// that the target is no link to a file elsewhere and the record, which names
// it again, is refused whole from now on. When it cannot, a link is removed
// (what it leads to stays as it is). What was done, as a reason.
Text putback(const World& env, const Text& temp, const Text& target, const PendingRename& r) {
    const Text t = shortened(shown(r.target)), what = "another file than the temporary file checked was renamed "
                                                      "over " + t + " (swapped in between)";
    const FileInfo st = look(target, false);
    if (st.kind == FileInfo::Kind::None) return what + ", and it is gone since";
    if (env.rename(target, temp) == 0) return what + "; put back as " + shortened(shown(r.temp)) + ", " + t + " is missing now";
    if ((st.kind == FileInfo::Kind::Link || st.links > 1) && env.remove(target) == 0)
        return what + "; that link is removed, what it leads to is as it was, " + t + " is missing now";
    return what + "; it is left as " + t;
}

// A file of a set on its way: the name it replaces and its temporary file.
struct Staged {
    Text target, temp;  // temp empty: written in place, nothing to rename
    off_t size = 0;     // what temp holds
    Descriptor held;    // temp's lock, till it is renamed or removed
};

// Writes one file of a set to a temporary file beside the name it replaces.
int stage(const World& env, const Text& name, std::string_view text, bool synced, Staged& out) {
    Replacing r;
    if (const int err = replacing(name, r)) return err;
    out.target = r.target;
    if (r.inplace) return env.putfile(r.target, Text(text), Put::Truncate);
    if (const int err = env.puttemp(r.target, text, r.mode, synced, out.temp, out.held)) return err;
    out.size = static_cast<off_t>(text.size());
    return 0;
}

// The temporary files of staged from its from-th on removed.
void unstage(const World& env, std::vector<Staged>& staged, std::size_t from = 0) {
    for (std::size_t i = from; i < staged.size(); ++i) {
        if (!staged[i].temp.empty()) env.remove(staged[i].temp);
        staged[i].held.reset();
    }
}

}  // namespace

int putfiles(const std::vector<NamedText>& files, Put how, std::size_t& failed, const World& env) {
    failed = 0;
    if (how == Put::Truncate || how == Put::Append) {
        for (; failed < files.size(); ++failed)
            if (const int err = env.putfile(files[failed].name, Text(files[failed].text), how)) return err;
        return 0;
    }
    std::vector<Staged> staged;
    for (; failed < files.size(); ++failed) {
        const NamedText& f = files[failed];
        Staged s;
        const int err = f.name.empty() ? env.putfile(f.name, Text(f.text), Put::Truncate)
                                       : stage(env, f.name, f.text, how == Put::ReplaceSynced, s);
        if (err) {
            unstage(env, staged);
            return err;
        }
        staged.push_back(std::move(s));
    }
    // Several renames: their record first, so that a kill between two of
    // them leaves a set that the next start finishes, never a mixed one.
    std::vector<PendingRename> pending;
    for (const Staged& s : staged)
        if (!s.temp.empty()) pending.push_back({s.temp, s.target, s.size});
    const bool recorded = how == Put::ReplaceSynced && pending.size() > 1;
    const Text folder = recorded ? folderof(files.front().name) : Text();
    if (recorded) {
        if (const int err = writerenames(folder, pending, env)) {
            unstage(env, staged);
            failed = 0;
            return err;
        }
    }
    bool renamed = false;  // a file of the set is new
    for (failed = 0; failed < staged.size(); ++failed) {
        const Staged& s = staged[failed];
        if (s.temp.empty()) continue;
        const int err = env.rename(s.temp, s.target);
        if (!err) {
            renamed = true;
            staged[failed].held.reset();
            continue;
        }
        // A rename that says it failed may have been done all the same: its
        // temporary file is then gone.
        renamed = renamed || env.look(s.temp, false).kind == FileInfo::Kind::None;
        // Once a file of the set is new, the old set is gone: the record and
        // the temporary files of the rest stay, and the set is finished from
        // them (at the next start, by getmaps, before the next set is written).
        if (recorded && renamed) return err;
        // A lone file whose rename was done is in place, whole: the old one
        // is gone, so it must not be said to be as it was.
        if (!recorded && renamed && pending.size() == 1) {
            std::fprintf(stderr, "\nwrite: %s: written, though its rename said it failed: %s\n", s.target.c_str(),
                         std::strerror(err));
            return 0;
        }
        unstage(env, staged, failed);
        if (recorded) droprenames(folder, pending, env);
        return err;
    }
    // The set is in place, whatever becomes of its record: a record left
    // would only be found with nothing left to do. Said, not hidden.
    if (recorded)
        if (const int err = droprenames(folder, pending, env))
            std::fprintf(stderr, "\nwrite: %s: the set is written, its record of renames not cleared: %s\n",
                         files.front().name.c_str(), std::strerror(err));
    return 0;
}

int writerenames(const Text& folder, const std::vector<PendingRename>& renames, const World& env) {
    Text text = Header;
    for (const PendingRename& r : renames) {
        // Only what a start would finish is recorded.
        Text temp, target;
        if (!barein(folder, r.temp, temp) || !barein(folder, r.target, target) || !tempof(temp, target)) return EINVAL;
        text += std::to_string(static_cast<long long>(r.size)) + " " + std::to_string(temp.size()) + ":" + temp + " " +
                std::to_string(target.size()) + ":" + target + "\n";
    }
    const Text record = inside(folder, RenameRecord);
    if (look(record, false).kind != FileInfo::Kind::None) return EEXIST;
    Text temp;
    Descriptor held;
    if (const int err = env.puttemp(record, text, std::nullopt, true, temp, held)) return err;
    if (const int err = env.rename(temp, record)) {
        env.remove(temp);
        return err;
    }
    // The record must be on the disk before the first rename it covers.
    const int err = env.syncfolder(folder);
    if (err) env.remove(record);
    return err;
}

int droprenames(const Text& folder, const std::vector<PendingRename>& renames, const World& env) {
    // The renames on the disk before the record that would redo them goes.
    std::set<Text> folders;
    for (const PendingRename& r : renames) folders.insert(folderof(r.target));
    int err = 0;
    for (const Text& f : folders)
        if (const int e = env.syncfolder(f); e && !err) err = e;
    if (const int e = env.remove(inside(folder, RenameRecord)); e && !err) err = e;
    return err;
}

int finishrenames(const Text& folder, const std::vector<Text>& targets, const World& env) {
    const Text record = inside(folder, RenameRecord);
    if (look(record, false).kind == FileInfo::Kind::None) return 0;
    FileInfo st;
    Text text;
    std::vector<PendingRename> renames;
    if (!readrecord(record, text, st) || !parse(text, renames)) {
        // Only a rename puts the record in place, so this is none of ours.
        std::cout << " ... kavex: " << record << " is no record of renames; left as it is" << std::endl;
        return 0;
    }
    // Refused whole, before anything is renamed.
    Text why = notours(st), entry;
    if (why.empty() && st.links != 1) why = "has " + std::to_string(st.links) + " links";
    if (!why.empty()) why = "it " + why;
    for (std::size_t i = 0; i < renames.size() && why.empty(); ++i)
        if (!(why = refusal(folder, renames[i], targets)).empty())
            entry = entryof(renames[i]);
    if (!why.empty()) {
        std::cout << " ... kavex: refused the record of renames " << record << ": " << entry << why
                  << "; nothing renamed, the record left as it is" << std::endl;
        return 0;
    }
    int renamed = 0;
    bool unrenamed = false;  // a whole temporary file that could not be renamed
    Text names, notwhole, stopped;
    std::set<Text> folders;
    for (const PendingRename& r : renames) {
        names += (names.empty() ? "" : ", ") + r.target;
        const Text temp = inside(folder, r.temp), target = inside(folder, r.target);
        folders.insert(folderof(target));
        // The rename goes by name, and anyone who can write into the folder
        // may have swapped the file since the check above: it is checked
        // again through a descriptor of the file itself (never through a
        // link) right before, and the target compared with it right after.
        // Held open till then, so that its inode cannot pass to another file.
        const int fd = ::open(temp.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) continue;  // renamed before the stop
        struct stat checked{};
        if (fd < 0 || fstat(fd, &checked) != 0) {
            notwhole += (notwhole.empty() ? "" : ", ") + r.temp + " cannot be opened: " + std::strerror(errno);
            if (fd >= 0) ::close(fd);
            continue;
        }
        const FileInfo ts = infoof(checked);
        if (const Text why = tempnotours(ts); !why.empty()) {
            stopped = entryof(r) + why + ", not so when the record was checked";
            ::close(fd);
            break;
        }
        if (ts.size != r.size) {
            notwhole += (notwhole.empty() ? "" : ", ") + r.temp + " holds " + std::to_string(ts.size) +
                        " of " + std::to_string(static_cast<long long>(r.size)) + " bytes";
            ::close(fd);
            continue;
        }
        if (const int err = env.rename(temp, target)) {
            notwhole += (notwhole.empty() ? "" : ", ") + r.temp + " cannot be renamed: " + std::strerror(err);
            unrenamed = true;
            ::close(fd);
            continue;
        }
        struct stat now{};
        const bool same = lstat(target.c_str(), &now) == 0 && now.st_dev == checked.st_dev &&
                          now.st_ino == checked.st_ino;
        ::close(fd);
        if (!same) {
            stopped = entryof(r) + putback(env, temp, target, r);
            break;
        }
        ++renamed;
    }
    int unsynced = 0;
    for (const Text& f : folders)
        if (const int e = env.syncfolder(f); e && !unsynced) unsynced = e;
    const Text of = " (" + std::to_string(renamed) + " of " + std::to_string(renames.size()) + " replaced now)";
    if (!stopped.empty()) {
        // Nothing more is finished from a set that changed under us.
        std::cout << " ... kavex: refused the rest of the record of renames " << record << ": " << stopped << "; "
                  << renamed << " of " << renames.size() << " replaced now, the record left as it is" << std::endl;
        return renamed;
    }
    // The record stays while the set can still be finished from it: a whole
    // temporary file not renamed, or renames that may not be on the disk.
    const bool keep = unrenamed || unsynced;
    const int err = keep ? 0 : env.remove(record);
    const Text after = keep  ? "; " + record + " stays, the set is finished from it at the next start or by getmaps"
                       : err ? "; " + record + " cannot be removed"
                             : Text();
    if (!notwhole.empty())
        std::cout << " ... kavex: a set of files an earlier run was stopped in could not be finished ("
                  << shortened(notwhole) << "): " << shortened(names) << " may be mixed" << after << std::endl;
    else if (keep || renamed > 0)
        std::cout << " ... kavex: finished writing " << shortened(names) << ", a set an earlier run was stopped in"
                  << of << (unsynced ? Text(", not flushed to the disk: ") + std::strerror(unsynced) : Text())
                  << after << std::endl;
    else if (err)
        std::cout << " ... kavex: " << record << " not removed: " << std::strerror(err) << std::endl;
    return renamed;
}

std::vector<Text> recordedtemps(const Text& folder, const std::vector<Text>& targets) {
    const Text record = inside(folder, RenameRecord);
    if (look(record, false).kind == FileInfo::Kind::None) return {};
    FileInfo st;
    Text text;
    std::vector<PendingRename> renames;
    if (!readrecord(record, text, st) || !parse(text, renames) || !notours(st).empty() || st.links != 1) return {};
    std::vector<Text> temps;
    for (const PendingRename& r : renames) {
        if (!refusal(folder, r, targets).empty()) return {};
        temps.push_back(r.temp);
    }
    return temps;
}

}  // namespace kx
