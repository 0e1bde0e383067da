// The record is a small text: a first line "kavex renames", then one line per
// rename, "SIZE N:TEMP M:TARGET" (N and M the byte lengths of the two names,
// so that any character may stand in a name). Anyone who can write into the
// folder can put a file under the record's name, so a record is finished only
// when all it names is what one of our sets would leave there.
#include "wholefiles/renamerecord.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "util/tempname.h"
#include "util/text.h"

namespace kx {

namespace {

const Text Header = "kavex renames\n";

bool barename(const Text& name) { return !name.empty() && name != "." && name != ".." && name.find('/') == Text::npos; }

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

// Why a file of ours (the record, a target, a temporary) is none: a symbolic
// link, or of another user. Empty when it is neither.
Text notours(const FileInfo& st, uid_t me) {
    if (st.kind == FileInfo::Kind::Link) return "is a symbolic link";
    if (st.owner != me) return "belongs to another user (uid " + std::to_string(st.owner) + ")";
    return Text();
}

// Why a temporary file a record names is none that a set of ours leaves:
// empty when it is.
Text tempnotours(const FileInfo& st, uid_t me) {
    if (const Text why = notours(st, me); !why.empty()) return "the temporary file " + why;
    if (st.kind != FileInfo::Kind::File) return "the temporary file is no regular file";
    if (st.links != 1) return "the temporary file has " + std::to_string(st.links) + " links";
    return Text();
}

Judged notoursbecause(const Text& why) { return why.empty() ? Judged{} : Judged{Judged::NotOurs, why}; }

Text stays(const Text& record) {
    return "; " + record + " stays, the set is finished from it at the next start or by getmaps";
}

}  // namespace

Text recordtext(const std::vector<PendingRename>& bare) {
    Text text = Header;
    for (const PendingRename& r : bare)
        text += std::to_string(static_cast<long long>(r.size)) + " " + std::to_string(r.temp.size()) + ":" + r.temp +
                " " + std::to_string(r.target.size()) + ":" + r.target + "\n";
    return text;
}

bool parserecord(const Text& t, std::vector<PendingRename>& out) {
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

Text shownname(const Text& name) {
    Text t = name;
    for (char& c : t)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return t;
}

bool absent(const Seen& s) { return s.err == ENOENT || s.err == ENOTDIR; }

RecordJudged judgerecord(const Seen& checked, const RecordRead& read, uid_t me) {
    using K = RecordJudged::Kind;
    if (absent(checked)) return {K::Absent, {}, {}};
    if (checked.err) return {K::Unread, Text("cannot be looked at: ") + std::strerror(checked.err), {}};
    // Only a rename puts our record in place: a whole regular file, small.
    if (checked.info.kind != FileInfo::Kind::File || checked.info.size < 0 ||
        static_cast<unsigned long long>(checked.info.size) > RecordMost)
        return {K::NoRecord, {}, {}};
    if (!read.refused.empty()) return {K::Unread, "cannot be read: " + read.refused, {}};
    RecordJudged j;
    if (read.opened.kind != FileInfo::Kind::File || !parserecord(read.text, j.entries)) return {K::NoRecord, {}, {}};
    Text why = notours(read.opened, me);
    if (why.empty() && read.opened.links != 1) why = "has " + std::to_string(read.opened.links) + " links";
    if (!why.empty()) return {K::Refused, "it " + why, {}};
    j.kind = K::Ours;
    return j;
}

Judged judgenames(const PendingRename& r, const std::vector<Text>& targets) {
    if (!barename(r.target)) return {Judged::NotOurs, "the target is no file of this folder itself"};
    if (std::find(targets.begin(), targets.end(), r.target) == targets.end())
        return {Judged::NotOurs, "the target is none of the files written here as a set"};
    if (!barename(r.temp)) return {Judged::NotOurs, "the temporary file is no file of this folder itself"};
    if (!tempof(r.temp, r.target)) return {Judged::NotOurs, "the temporary file is not named as ours for its target"};
    return {};
}

Judged judgetarget(const Seen& target, uid_t me) {
    if (absent(target)) return {};
    if (target.err) return {Judged::Unknown, Text("the target cannot be looked at: ") + std::strerror(target.err)};
    if (const Text why = notours(target.info, me); !why.empty()) return {Judged::NotOurs, "the target " + why};
    if (target.info.kind != FileInfo::Kind::File) return {Judged::NotOurs, "the target is no regular file"};
    return {};
}

Judged judgetemp(const Seen& temp, uid_t me) {
    if (absent(temp)) return {};
    if (temp.err) return {Judged::Unknown, Text("the temporary file cannot be looked at: ") + std::strerror(temp.err)};
    return notoursbecause(tempnotours(temp.info, me));
}

Owing owed(const PendingRename& r, const Seen& held, uid_t me) {
    if (held.err == ENOENT) return {};  // renamed before the stop
    if (held.err) return {Owing::Unopened, r.temp + " cannot be opened: " + std::strerror(held.err)};
    if (const Text why = tempnotours(held.info, me); !why.empty())
        return {Owing::Changed, entryof(r) + why + ", not so when the record was checked"};
    if (held.info.size != r.size)
        return {Owing::NotWhole, r.temp + " holds " + std::to_string(held.info.size) + " of " +
                                     std::to_string(static_cast<long long>(r.size)) + " bytes"};
    return {Owing::Rename, {}};
}

bool samefile(const FileInfo& held, const Seen& now) {
    return now.err == 0 && now.info.device == held.device && now.info.inode == held.inode;
}

Text entryof(const PendingRename& r) {
    return "its entry " + shortened(shownname(r.temp)) + " -> " + shortened(shownname(r.target)) + ": ";
}

bool keeprecord(const Finished& f) { return !(f.stopped.empty() && !f.owing && !f.unsynced); }

Text finishline(const Finished& f, int removed) {
    const Text counted = std::to_string(f.renamed) + " of " + std::to_string(f.entries) + " replaced now";
    if (!f.stopped.empty()) {
        // Nothing more is finished from a set that changed under us; one
        // stopped by a check that failed is finished later.
        if (f.swapped)
            return " ... kavex: refused the rest of the record of renames " + f.record + ": " + f.stopped + "; " +
                   counted + ", the record left as it is\n";
        return " ... kavex: stopped finishing the record of renames " + f.record + ": " + f.stopped + "; " + counted +
               stays(f.record) + "\n";
    }
    // The record stays while the set can still be finished from it: a whole
    // temporary file not renamed, or renames that may not be on the disk.
    const bool keep = keeprecord(f);
    const int err = keep ? 0 : removed;
    const Text after = keep ? stays(f.record) : err ? "; " + f.record + " cannot be removed" : Text();
    if (!f.notwhole.empty())
        return " ... kavex: a set of files an earlier run was stopped in could not be finished (" +
               shortened(f.notwhole) + "): " + shortened(f.names) + " may be mixed" + after + "\n";
    if (keep || f.renamed > 0)
        return " ... kavex: finished writing " + shortened(f.names) + ", a set an earlier run was stopped in (" +
               counted + ")" + (f.unsynced ? Text(", not flushed to the disk: ") + std::strerror(f.unsynced) : Text()) +
               after + "\n";
    if (err) return " ... kavex: " + f.record + " not removed: " + std::strerror(err) + "\n";
    return Text();
}

Text untakenline(const Text& record, const RecordJudged& r) {
    switch (r.kind) {
    case RecordJudged::Unread:
        return " ... kavex: the record of renames " + record + " " + r.why + "; nothing renamed" + stays(record) + "\n";
    case RecordJudged::NoRecord:
        return " ... kavex: " + record + " is no record of renames; left as it is\n";
    case RecordJudged::Refused:
        return " ... kavex: refused the record of renames " + record + ": " + r.why +
               "; nothing renamed, the record left as it is\n";
    default:
        return Text();
    }
}

Text entryline(const Text& record, const PendingRename& entry, const Judged& j) {
    if (j.kind == Judged::Unknown)
        return " ... kavex: the record of renames " + record + " cannot be checked: " + entryof(entry) + j.why +
               "; nothing renamed" + stays(record) + "\n";
    if (j.kind == Judged::NotOurs)
        return " ... kavex: refused the record of renames " + record + ": " + entryof(entry) + j.why +
               "; nothing renamed, the record left as it is\n";
    return Text();
}

}  // namespace kx
