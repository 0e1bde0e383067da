// A set of files replaced by renames, old or new as a whole. Both names of
// each rename are bare names of files in the record's folder. The record is
// put in place by a rename of its own only after every temporary file is
// written and flushed to the disk: a record that is there is whole, and a
// temporary file it names that has its recorded size is whole too. What the
// record says and whether it may be finished is decided from what the steps
// found (wholefiles/renamerecord.h); the steps are all here.
#include "wholefiles/sets.h"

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

// A rename put another file than the temporary checked over the target
// (swapped in between): that file goes back under the temporary's name, so
// that the target is no link to a file elsewhere and the record, which names
// it again, is refused whole from now on. When it cannot, a link is removed
// (what it leads to stays as it is). what: why; what was done is said after
// it, as a reason. A target that cannot be looked at may be there still.
Text putback(const World& env, const Text& temp, const Text& target, const PendingRename& r, const Text& what) {
    const Text t = shortened(shownname(r.target));
    Seen st;
    st.err = env.check(target, st.info);
    if (absent(st)) return what + ", and it is gone since";
    if (env.rename(target, temp) == 0)
        return what + "; put back as " + shortened(shownname(r.temp)) + ", " + t + " is missing now";
    if (!st.err && (st.info.kind == FileInfo::Kind::Link || st.info.links > 1) && env.remove(target) == 0)
        return what + "; that link is removed, what it leads to is as it was, " + t + " is missing now";
    return what + "; it is left as " + t;
}

// The record in folder, looked at and read through env, and what it is.
RecordJudged takerecord(const World& env, const Text& record, uid_t me) {
    Seen checked;
    checked.err = env.check(record, checked.info);
    RecordRead read;
    if (!checked.err) {
        read.text = env.readown(record, RecordMost, read.refused, read.opened);
        // Gone since it was looked at: there is nothing to finish.
        if (read.refused == NoSuchFile) return {};
    }
    return judgerecord(checked, read, me);
}

// The first of entries that is not ours, or not known to be, with why: its
// names, then its target and its temporary file as they are now, each looked
// at through env only when what came before passed. at gets its index
// (entries.size() when all are ours).
Judged checkentries(const World& env, const Text& folder, const std::vector<PendingRename>& entries,
                    const std::vector<Text>& targets, uid_t me, std::size_t& at) {
    for (at = 0; at < entries.size(); ++at) {
        const PendingRename& r = entries[at];
        Judged j = judgenames(r, targets);
        if (j.kind != Judged::Ours) return j;
        Seen target, temp;
        target.err = env.check(inside(folder, r.target), target.info);
        if ((j = judgetarget(target, me)).kind != Judged::Ours) return j;
        temp.err = env.check(inside(folder, r.temp), temp.info);
        if ((j = judgetemp(temp, me)).kind != Judged::Ours) return j;
    }
    return {};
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
    if (const int err = env.replacing(name, r)) return err;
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

int putfiles(const std::vector<NamedText>& files, Replace how, std::size_t& failed, const World& env) {
    failed = 0;
    std::vector<Staged> staged;
    for (; failed < files.size(); ++failed) {
        const NamedText& f = files[failed];
        Staged s;
        const int err = f.name.empty() ? env.putfile(f.name, Text(f.text), Put::Truncate)
                                       : stage(env, f.name, f.text, how == Replace::Synced, s);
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
    const bool recorded = how == Replace::Synced && pending.size() > 1;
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

int replacefile(const Text& name, std::string_view text, Replace how, const World& env) {
    std::size_t failed = 0;
    return putfiles({{name, text}}, how, failed, env);
}

int writerenames(const Text& folder, const std::vector<PendingRename>& renames, const World& env) {
    std::vector<PendingRename> bare;
    for (const PendingRename& r : renames) {
        // Only what a start would finish is recorded.
        PendingRename b{{}, {}, r.size};
        if (!barein(folder, r.temp, b.temp) || !barein(folder, r.target, b.target) || !tempof(b.temp, b.target))
            return EINVAL;
        bare.push_back(std::move(b));
    }
    const Text text = recordtext(bare);
    const Text record = inside(folder, RenameRecord);
    // A record already there is not ours to write over; one that cannot be
    // looked at may be there.
    Seen there;
    there.err = env.check(record, there.info);
    if (!absent(there)) return there.err ? there.err : EEXIST;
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

int finishrenames(const Text& folder, const std::vector<Text>& targets, const World& env, Text* unread) {
    if (unread) unread->clear();
    const uid_t me = env.user();
    const Text record = inside(folder, RenameRecord);
    const RecordJudged taken = takerecord(env, record, me);
    if (taken.kind != RecordJudged::Ours) {
        if (taken.kind == RecordJudged::Unread && unread) *unread = RenameRecord + " " + taken.why;
        std::cout << untakenline(record, taken) << std::flush;
        return 0;
    }
    // Refused whole, before anything is renamed.
    const std::vector<PendingRename>& renames = taken.entries;
    std::size_t at = 0;
    if (const Judged j = checkentries(env, folder, renames, targets, me, at); j.kind != Judged::Ours) {
        std::cout << entryline(record, renames[at], j) << std::flush;
        return 0;
    }
    Finished done;
    done.record = record;
    done.entries = renames.size();
    std::set<Text> folders;
    const auto notdone = [&](const Text& what) { done.notwhole += (done.notwhole.empty() ? "" : ", ") + what; };
    for (const PendingRename& r : renames) {
        done.names += (done.names.empty() ? "" : ", ") + r.target;
        const Text temp = inside(folder, r.temp), target = inside(folder, r.target);
        folders.insert(folderof(target));
        // The rename goes by name, and anyone who can write into the folder
        // may have swapped the file since the check above: it is checked
        // again through a descriptor of the file itself (never through a
        // link) right before, and the target compared with it right after.
        // Held open till then, so that its inode cannot pass to another file.
        Descriptor fd;
        Seen held;
        held.err = env.hold(temp, fd, held.info);
        const Owing o = owed(r, held, me);
        if (o.kind == Owing::Done) continue;
        if (o.kind == Owing::Changed) {
            done.stopped = o.said;
            done.swapped = true;
            break;
        }
        if (o.kind != Owing::Rename) {
            notdone(o.said);
            done.owing = done.owing || o.kind == Owing::Unopened;
            continue;
        }
        if (const int err = env.rename(temp, target)) {
            notdone(r.temp + " cannot be renamed: " + std::strerror(err));
            done.owing = true;
            continue;
        }
        Seen now;
        now.err = env.check(target, now.info);
        fd.reset();
        const Text t = shortened(shownname(r.target));
        if (now.err) {
            // Not known to be swapped: the file held right before is left
            // as the map, and the rest is finished later.
            ++done.renamed;
            done.stopped = entryof(r) + t + " cannot be looked at after its rename: " + std::strerror(now.err);
            break;
        }
        if (!samefile(held.info, now)) {
            done.swapped = true;
            done.stopped = entryof(r) + putback(env, temp, target, r,
                                                "another file than the temporary file checked was renamed over " +
                                                    t + " (swapped in between)");
            break;
        }
        ++done.renamed;
    }
    for (const Text& f : folders)
        if (const int e = env.syncfolder(f); e && !done.unsynced) done.unsynced = e;
    const int removed = keeprecord(done) ? 0 : env.remove(record);
    std::cout << finishline(done, removed) << std::flush;
    return done.renamed;
}

bool RecordedTemps::mayname(const Text& temp) const {
    if (unread.empty()) return false;
    for (const Text& t : targets)
        if (tempof(temp, t)) return true;
    return false;
}

RecordedTemps recordedtemps(const Text& folder, const std::vector<Text>& targets, const World& env) {
    const uid_t me = env.user();
    const Text record = inside(folder, RenameRecord);
    RecordedTemps kept;
    const RecordJudged taken = takerecord(env, record, me);
    if (taken.kind == RecordJudged::Unread) {
        kept.unread = RenameRecord + " " + taken.why;
        kept.targets = targets;
    }
    if (taken.kind != RecordJudged::Ours) return kept;
    std::size_t at = 0;
    const Judged j = checkentries(env, folder, taken.entries, targets, me, at);
    if (j.kind == Judged::Unknown) {
        kept.unread = RenameRecord + " cannot be checked: " + entryof(taken.entries[at]) + j.why;
        kept.targets = targets;
    }
    if (j.kind != Judged::Ours) return kept;
    for (const PendingRename& r : taken.entries) kept.temps.push_back(r.temp);
    return kept;
}

}  // namespace kx
