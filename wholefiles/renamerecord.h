// The record of renames as plain data: its text, whether what it names is
// what one of our sets leaves, what it still owes, and what is said of it.
// Each decision takes what the steps found (wholefiles/sets.cpp makes them
// through the World), so that it can be tried on any case without a disk.
#pragma once

#include <sys/types.h>

#include <vector>

#include "world/filekinds.h"
#include "util/array.h"

namespace kx {

// The record's name in the folder of its set. Its own temporary file is named
// as every temporary of ours is (util/tempname.h).
inline const Text RenameRecord = ".kxrenames";

// The most a record may hold: one of ours is far smaller.
inline constexpr std::size_t RecordMost = (1 << 20) - 1;

// One rename of a set: a temporary file, already written whole and flushed
// to the disk, that replaces target; size is what the temporary file holds.
// Both lie in the record's folder (as putfiles names them: bare, or with the
// folder's path before them), temp named as our temporaries beside target are.
struct PendingRename {
    Text temp, target;
    off_t size = 0;
};

// The text of a record of renames (bare names), and the renames a text
// holds: false when it is none that recordtext gives.
Text recordtext(const std::vector<PendingRename>& bare);
bool parserecord(const Text& text, std::vector<PendingRename>& out);

// What a check found of a name: what it is, or the errno it failed with.
struct Seen {
    int err = 0;  // ENOENT or ENOTDIR: nothing there
    FileInfo info;
};
bool absent(const Seen& s);

// Whether a thing the record names is what one of our sets leaves there.
// Unknown: a check failed, so that nothing may be done from the record now,
// nor is it refused.
struct Judged {
    enum Kind { Ours, NotOurs, Unknown } kind = Ours;
    Text why;  // NotOurs, Unknown: said after the entry
};

// The record itself, from its check and (when the check found a file) its
// read: Absent, nothing to do; Unread, a check or read that failed; NoRecord,
// no record that we write (not a small regular file, not of its form);
// Refused, of its form but no file of ours; Ours, with its entries.
struct RecordRead {
    Text text, refused;  // refused: why it could not be read, empty when read
    FileInfo opened;     // what was read
};
struct RecordJudged {
    enum Kind { Absent, Unread, NoRecord, Refused, Ours } kind = Absent;
    Text why;  // Unread: "cannot be looked at: ..." or "cannot be read: ..."; Refused: "it has 2 links"
    std::vector<PendingRename> entries;
};
RecordJudged judgerecord(const Seen& checked, const RecordRead& read, uid_t me);

// An entry by its names: the target one of targets, the temporary ours for
// it, both bare names. Never Unknown.
Judged judgenames(const PendingRename& r, const std::vector<Text>& targets);
// Its target and its temporary as the checks found them (a target that is
// not there is one to be made; a temporary that is not there was renamed).
Judged judgetarget(const Seen& target, uid_t me);
Judged judgetemp(const Seen& temp, uid_t me);

// What the record still owes of one entry, from its temporary file as held
// right before its rename: Done, renamed before the stop; Rename, whole and
// ours; Unopened, a check that failed (the set is finished from it later);
// NotWhole, not of its recorded size (it never can be); Changed, no file of
// ours now, though it was when the record was checked (nothing more is done).
struct Owing {
    enum Kind { Done, Rename, Unopened, NotWhole, Changed } kind = Done;
    Text said;  // Unopened, NotWhole: a part of the list of what was not finished; Changed: the entry and why
};
Owing owed(const PendingRename& r, const Seen& held, uid_t me);
// Whether the target, checked right after its rename, is the file held before it.
bool samefile(const FileInfo& held, const Seen& now);

// A name as it can be shown on a terminal: control characters as "?".
Text shownname(const Text& name);
// An entry as a message names it: "its entry TEMP -> TARGET: ", each name cut
// to a readable length.
Text entryof(const PendingRename& r);

// What finishing a record did, for the line that says it.
struct Finished {
    Text record;  // its path
    std::size_t entries = 0;
    int renamed = 0;
    Text names;         // the targets, ", " between
    Text notwhole;      // what could not be finished, ", " between
    bool owing = false;  // a whole temporary not renamed or not opened: the set is finished from it later
    Text stopped;       // the entry and why, when the rest was not done
    bool swapped = false;  // stopped by a file changed under us (the record is refused from then on)
    int unsynced = 0;   // the errno of a folder that could not be flushed
};
// Whether the record stays, for the set to be finished from it later.
bool keeprecord(const Finished& f);
// The line said (with its line feed; empty: nothing to say). removed is the
// errno of the record's removal (0 when it was removed or not tried).
Text finishline(const Finished& f, int removed);
// The lines of a record that nothing is done from: judged as it was, or its
// first entry that is not ours (entry empty for the record itself).
Text untakenline(const Text& record, const RecordJudged& r);
Text entryline(const Text& record, const PendingRename& entry, const Judged& j);

}  // namespace kx
