// The decisions of a record of renames, driven by what the steps would have
// found: whether the record and each entry are ours, what the record still
// owes, and what is said. No disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "wholefiles/renamerecord.h"
#include "util/tempname.h"

namespace {

using kx::FileInfo;
using kx::Judged;
using kx::Owing;
using kx::PendingRename;
using kx::RecordJudged;
using kx::Seen;
using kx::Text;

// The uid every judge is told is the running user; file() gives this owner unless a case passes
// another, which is how "another user's" cases are made.
constexpr uid_t Me = 1000;

// A regular file owned by Me. The device 7 and inode 99 are fixed, so two file() values count as
// one file for samefile, and changing the inode alone makes them differ.
FileInfo file(off_t size = 16, nlink_t links = 1, uid_t owner = Me) {
    FileInfo f;
    f.kind = FileInfo::Kind::File;
    f.size = size;
    f.links = links;
    f.owner = owner;
    f.device = 7;
    f.inode = 99;
    return f;
}
// Only the kind differs from file(), so in these cases the kind alone must decide the judgment.
FileInfo kind(FileInfo::Kind k) {
    FileInfo f = file();
    f.kind = k;
    return f;
}
// The first field is the errno of the look, with zero meaning it succeeded. failed() leaves the
// info empty, so nothing may be read from it.
Seen seen(const FileInfo& f) { return {0, f}; }
Seen failed(int err) { return {err, {}}; }

// The name a temporary for refc.map takes: a dot, the target, TempMark and a suffix. Entry records
// a rename of it onto refc.map, expecting 16 bytes.
const Text Temp = ".refc.map" + kx::TempMark + "Ab3dE9";
const PendingRename Entry{Temp, "refc.map", 16};
// The set of targets written here; judgenames refuses any entry whose target is outside it, as the
// victim.txt case shows.
const std::vector<Text> Targets = {"refc.map", "wmaskc.map", "detector.map"};
// A well-formed record of two entries, so a record judged Ours must give back exactly 2 entries.
const Text Good = kx::recordtext({Entry, {".wmaskc.map" + kx::TempMark + "Zz9yY8", "wmaskc.map", 5}});
// The tail added to every line said when the record is kept for a later start, as against "left as
// it is".
const Text Stays = "; .kxrenames stays, the set is finished from it at the next start or by getmaps\n";

TEST(RenameRecordText, ReadsBackWhatItWritesAndNothingElse) {
    // Any character may stand in a name: the names are counted, not delimited.
    const std::vector<PendingRename> odd = {{".a b:c\n" + kx::TempMark + "000000", "a b:c\n", 0}, Entry};
    // The names hold a space, a colon and a line feed, and one size is 0, so only counted names
    // survive the round trip.
    std::vector<PendingRename> back;
    ASSERT_TRUE(kx::parserecord(kx::recordtext(odd), back));
    ASSERT_EQ(back.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back[i].temp, odd[i].temp);
        EXPECT_EQ(back[i].target, odd[i].target);
        EXPECT_EQ(back[i].size, odd[i].size);
    }
    // Each text breaks the format in one way only, so each failure shows one rule parserecord
    // keeps.
    const struct {
        const char* what;
        Text text;
    } bad[] = {
        {"no first line", "16 5:.refc 8:refc.map\n"},
        {"no entries", "kavex renames\n"},
        {"a negative size", "kavex renames\n-1 1:a 1:b\n"},
        {"a name longer than the text", "kavex renames\n16 900:a 1:b\n"},
        {"an empty name", "kavex renames\n16 0: 1:b\n"},
        {"no line feed at its end", "kavex renames\n16 1:a 1:b"},
        {"no size", "kavex renames\n 1:a 1:b\n"},
        {"one name", "kavex renames\n16 1:a\n"},
    };
    // A fresh vector per case, so no case can pass on what an earlier parse left in it.
    for (const auto& b : bad) {
        std::vector<PendingRename> out;
        EXPECT_FALSE(kx::parserecord(b.text, out)) << b.what;
    }
}

// The record itself: what its check and read found, the kind judged and the
// line said when nothing is done from it.
TEST(RenameRecordJudged, TheRecordIsTakenOnlyAsWeWriteIt) {
    // The check decides before the read: the link case reads Good text of a regular file yet is
    // NoRecord. A size of RecordMost + 1 is refused even with Good text. ENOENT and ENOTDIR count
    // as absent, while any other failed check or read is Unread.
    const struct {
        const char* what;
        Seen checked;
        kx::RecordRead read;
        RecordJudged::Kind kind;
        Text line;
    } cases[] = {
        {"not there", failed(ENOENT), {}, RecordJudged::Absent, ""},
        {"its folder not there", failed(ENOTDIR), {}, RecordJudged::Absent, ""},
        {"a check that failed", failed(EIO), {}, RecordJudged::Unread,
         " ... kavex: the record of renames .kxrenames cannot be looked at: Input/output error; nothing renamed" +
             Stays},
        {"a read that failed", seen(file()), {"", "Input/output error", {}}, RecordJudged::Unread,
         " ... kavex: the record of renames .kxrenames cannot be read: Input/output error; nothing renamed" + Stays},
        {"a symbolic link", seen(kind(FileInfo::Kind::Link)), {Good, "", file()}, RecordJudged::NoRecord,
         " ... kavex: .kxrenames is no record of renames; left as it is\n"},
        {"a folder", seen(kind(FileInfo::Kind::Folder)), {}, RecordJudged::NoRecord,
         " ... kavex: .kxrenames is no record of renames; left as it is\n"},
        {"more than a record holds", seen(file(kx::RecordMost + 1)), {Good, "", file(kx::RecordMost + 1)},
         RecordJudged::NoRecord, " ... kavex: .kxrenames is no record of renames; left as it is\n"},
        {"another text", seen(file()), {"something else\n", "", file()}, RecordJudged::NoRecord,
         " ... kavex: .kxrenames is no record of renames; left as it is\n"},
        {"another user's", seen(file()), {Good, "", file(16, 1, 42)}, RecordJudged::Refused,
         " ... kavex: refused the record of renames .kxrenames: it belongs to another user (uid 42); nothing "
         "renamed, the record left as it is\n"},
        {"with a second link", seen(file()), {Good, "", file(16, 2)}, RecordJudged::Refused,
         " ... kavex: refused the record of renames .kxrenames: it has 2 links; nothing renamed, the record left as "
         "it is\n"},
        {"ours", seen(file()), {Good, "", file()}, RecordJudged::Ours, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Judged from the check, the read and the running user only; nothing touches the disk.
        const RecordJudged j = kx::judgerecord(c.checked, c.read, Me);
        EXPECT_EQ(j.kind, c.kind);
        // Nothing is said for Absent or Ours. Unread lines end with Stays, while NoRecord and
        // Refused lines say the record is left as it is.
        EXPECT_EQ(kx::untakenline(".kxrenames", j), c.line);
        // Entries are handed out only when the record is Ours, so a refused or unread record gives
        // nothing to act on.
        EXPECT_EQ(j.entries.size(), c.kind == RecordJudged::Ours ? 2u : 0u);
    }
}

// Each entry by its names, its target and its temporary file: ours, not ours
// (the record refused whole), or not known (a check failed: the record stays).
TEST(RenameRecordJudged, AnEntryIsOursOnlyWhenItsNamesTargetAndTemporaryAre) {
    // A missing target (the map not made yet) and a missing temporary (renamed before the stop)
    // are both still Ours. Only other failed looks, EIO or EACCES, make an entry Unknown.
    const struct {
        const char* what;
        PendingRename entry;
        Seen target, temp;
        Judged::Kind kind;
        Text why;
    } cases[] = {
        {"a set left whole", Entry, seen(file(3)), seen(file()), Judged::Ours, ""},
        {"a map not made yet", Entry, failed(ENOENT), seen(file()), Judged::Ours, ""},
        {"a temporary renamed before the stop", Entry, seen(file()), failed(ENOENT), Judged::Ours, ""},
        {"a target in another folder", {Temp, "sub/refc.map", 16}, seen(file()), seen(file()), Judged::NotOurs,
         "the target is no file of this folder itself"},
        {"the folder as its target", {Temp, "..", 16}, seen(file()), seen(file()), Judged::NotOurs,
         "the target is no file of this folder itself"},
        {"a target of no set", {".victim.txt" + kx::TempMark + "Ab3dE9", "victim.txt", 16}, seen(file()),
         seen(file()), Judged::NotOurs, "the target is none of the files written here as a set"},
        {"a temporary in another folder", {"sub/" + Temp, "refc.map", 16}, seen(file()), seen(file()),
         Judged::NotOurs, "the temporary file is no file of this folder itself"},
        {"a temporary of another name", {".notes", "refc.map", 16}, seen(file()), seen(file()), Judged::NotOurs,
         "the temporary file is not named as ours for its target"},
        {"another target's temporary", {".wmaskc.map" + kx::TempMark + "Ab3dE9", "refc.map", 16}, seen(file()),
         seen(file()), Judged::NotOurs, "the temporary file is not named as ours for its target"},
        {"a target that is a link", Entry, seen(kind(FileInfo::Kind::Link)), seen(file()), Judged::NotOurs,
         "the target is a symbolic link"},
        {"another user's target", Entry, seen(file(16, 1, 0)), seen(file()), Judged::NotOurs,
         "the target belongs to another user (uid 0)"},
        {"a target that is a folder", Entry, seen(kind(FileInfo::Kind::Folder)), seen(file()), Judged::NotOurs,
         "the target is no regular file"},
        {"a temporary that is a link", Entry, seen(file()), seen(kind(FileInfo::Kind::Link)), Judged::NotOurs,
         "the temporary file is a symbolic link"},
        {"another user's temporary", Entry, seen(file()), seen(file(16, 1, 42)), Judged::NotOurs,
         "the temporary file belongs to another user (uid 42)"},
        {"a temporary with two links", Entry, seen(file()), seen(file(16, 2)), Judged::NotOurs,
         "the temporary file has 2 links"},
        {"a temporary that is a device", Entry, seen(file()), seen(kind(FileInfo::Kind::Other)), Judged::NotOurs,
         "the temporary file is no regular file"},
        {"a target that cannot be looked at", Entry, failed(EIO), seen(file()), Judged::Unknown,
         "the target cannot be looked at: Input/output error"},
        {"a temporary that cannot be looked at", Entry, seen(file()), failed(EACCES), Judged::Unknown,
         "the temporary file cannot be looked at: Permission denied"},
    };
    // The table gives target and temp looks even where the names already fail, because the chain
    // below never reaches them then.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Looked at in this order, each only when what came before passed.
        Judged j = kx::judgenames(c.entry, Targets);
        // The target is judged only after the names passed, so a bad name is reported even when
        // the target would also fail.
        if (j.kind == Judged::Ours) j = kx::judgetarget(c.target, Me);
        // The temporary comes last, so "a temporary that is a link" is reported only with a target
        // that passed.
        if (j.kind == Judged::Ours) j = kx::judgetemp(c.temp, Me);
        EXPECT_EQ(j.kind, c.kind);
        EXPECT_EQ(j.why, c.why);
        // Every entry line quotes the entry as temp -> target before the reason.
        const Text entry = "its entry " + c.entry.temp + " -> " + c.entry.target + ": ";
        // NotOurs refuses the whole record and leaves it as it is. Unknown says it cannot be
        // checked and ends with Stays, since a later start may check it again.
        EXPECT_EQ(kx::entryline(".kxrenames", c.entry, j),
                  c.kind == Judged::Ours      ? Text()
                  : c.kind == Judged::NotOurs ? " ... kavex: refused the record of renames .kxrenames: " + entry +
                                                    c.why + "; nothing renamed, the record left as it is\n"
                                              : " ... kavex: the record of renames .kxrenames cannot be checked: " +
                                                    entry + c.why + "; nothing renamed" + Stays);
    }
}

// What an entry still owes, from its temporary file as held right before
// its rename, and whether the target after the rename is that file.
TEST(RenameRecordOwed, EachEntryIsDoneRenamedLeftOrStopsTheSet) {
    // The size held must equal the entry's exactly: 3 and 17 of 16 are both NotWhole. ENOENT means
    // the rename already happened (Done), and any other failure is Unopened. A link or a second
    // link appearing since the record was checked is Changed, and only Changed quotes the entry.
    const struct {
        const char* what;
        Seen held;
        Owing::Kind kind;
        Text said;
    } cases[] = {
        {"renamed before the stop", failed(ENOENT), Owing::Done, ""},
        {"whole and ours", seen(file(16)), Owing::Rename, ""},
        {"cut short", seen(file(3)), Owing::NotWhole, Temp + " holds 3 of 16 bytes"},
        {"grown", seen(file(17)), Owing::NotWhole, Temp + " holds 17 of 16 bytes"},
        {"a hold that failed", failed(EIO), Owing::Unopened, Temp + " cannot be opened: Input/output error"},
        {"a link since", seen(kind(FileInfo::Kind::Link)), Owing::Changed,
         "its entry " + Temp + " -> refc.map: the temporary file is a symbolic link, not so when the record was "
                               "checked"},
        {"a second link since", seen(file(16, 2)), Owing::Changed,
         "its entry " + Temp + " -> refc.map: the temporary file has 2 links, not so when the record was checked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // owed judges the temporary as held right before its rename, against what Entry says it
        // must hold.
        const Owing o = kx::owed(Entry, c.held, Me);
        EXPECT_EQ(o.kind, c.kind);
        EXPECT_EQ(o.said, c.said);
    }
    // Differs from file() only by inode, so samefile must compare the inode and not just the
    // device or the kind.
    FileInfo other = file();
    other.inode = 100;
    // samefile needs a look that succeeded and names the same device and inode. A failed look is
    // never the same file, ENOENT included.
    EXPECT_TRUE(kx::samefile(file(), seen(file())));
    EXPECT_FALSE(kx::samefile(file(), seen(other)));
    EXPECT_FALSE(kx::samefile(file(), failed(EIO)));
    EXPECT_FALSE(kx::samefile(file(), failed(ENOENT)));
}

// The one line said after a record was finished from, and whether it stays.
TEST(RenameRecordSaid, WhatWasFinishedIsSaidInOneLine) {
    const Text names = "refc.map, wmaskc.map, detector.map";
    // Every Finished here has 3 entries and the same names; only the count renamed and the fields
    // set below differ.
    const auto finished = [&](int renamed) {
        kx::Finished f;
        f.record = ".kxrenames";
        f.entries = 3;
        f.renamed = renamed;
        f.names = names;
        return f;
    };
    // One value per outcome. Cases take them by reference, so each must stay alive through the
    // loop.
    kx::Finished nothing = finished(0), good = finished(3), half = finished(2), notwhole = finished(1),
                 owing = finished(1), unsynced = finished(3), swapped = finished(1), checkfailed = finished(1),
                 longnames = finished(2);
    notwhole.notwhole = Temp + " holds 3 of 16 bytes";
    // A failed rename is given through notwhole with owing set. That alone makes the record kept,
    // unlike the notwhole case.
    owing.notwhole = Temp + " cannot be renamed: Input/output error";
    owing.owing = true;
    // An errno from flushing the folder. The line still says finished, but the record stays.
    unsynced.unsynced = EIO;
    swapped.stopped = "its entry " + Temp + " -> refc.map: why";
    // With swapped, the stop is a refusal and says "left as it is". Without it, as in checkfailed,
    // it is a stop that ends with Stays.
    swapped.swapped = true;
    checkfailed.stopped = "its entry " + Temp + " -> refc.map: why";
    // Names of 500 characters each. A shown name is cut after 300 characters and counts the rest:
    // 500 + 20 for " holds 3 of 16 bytes" leaves 220, and 500 + 2 + 500 leaves 702.
    const Text longtarget(500, 'x');
    longnames.names = longtarget + ", " + longtarget;
    longnames.notwhole = longtarget + " holds 3 of 16 bytes";
    // What every cut text shows before its count of characters left.
    const Text cut = Text(300, 'x') + "... (";
    // removed is the errno from removing the record, with 0 for removed. With nothing renamed it
    // is quoted, and after renames only "cannot be removed" is said.
    const struct {
        const char* what;
        const kx::Finished& f;
        int removed;
        bool keep;
        Text line;
    } cases[] = {
        {"nothing was left to do", nothing, 0, false, ""},
        {"nothing was left, the record not removed", nothing, EIO, false,
         " ... kavex: .kxrenames not removed: Input/output error\n"},
        {"a good record", good, 0, false,
         " ... kavex: finished writing " + names + ", a set an earlier run was stopped in (3 of 3 replaced now)\n"},
        {"half done before the stop", half, 0, false,
         " ... kavex: finished writing " + names + ", a set an earlier run was stopped in (2 of 3 replaced now)\n"},
        {"the record not removed", half, EIO, false,
         " ... kavex: finished writing " + names + ", a set an earlier run was stopped in (2 of 3 replaced now); "
                                                   ".kxrenames cannot be removed\n"},
        {"a temporary not whole", notwhole, 0, false,
         " ... kavex: a set of files an earlier run was stopped in could not be finished (" + Temp +
             " holds 3 of 16 bytes): " + names + " may be mixed\n"},
        {"a temporary not renamed", owing, 0, true,
         " ... kavex: a set of files an earlier run was stopped in could not be finished (" + Temp +
             " cannot be renamed: Input/output error): " + names + " may be mixed" + Stays},
        {"a folder not flushed", unsynced, 0, true,
         " ... kavex: finished writing " + names + ", a set an earlier run was stopped in (3 of 3 replaced now), "
                                                   "not flushed to the disk: Input/output error" + Stays},
        {"a file swapped under us", swapped, 0, true,
         " ... kavex: refused the rest of the record of renames .kxrenames: its entry " + Temp +
             " -> refc.map: why; 1 of 3 replaced now, the record left as it is\n"},
        {"stopped by a check that failed", checkfailed, 0, true,
         " ... kavex: stopped finishing the record of renames .kxrenames: its entry " + Temp +
             " -> refc.map: why; 1 of 3 replaced now" + Stays},
        {"names of any length", longnames, 0, false,
         " ... kavex: a set of files an earlier run was stopped in could not be finished (" + cut +
             "220 more characters)): " + cut + "702 more characters) may be mixed\n"},
    };
    // Each case checks both whether the record is kept and the line, since the two differ: swapped
    // is kept yet says "left as it is".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // True only for owing, unsynced, swapped and checkfailed; a record that finished or could
        // not be made whole is not kept.
        EXPECT_EQ(kx::keeprecord(c.f), c.keep);
        EXPECT_EQ(kx::finishline(c.f, c.removed), c.line);
    }
    // A name echoed from a record is cut too, and shows no control character.
    const PendingRename named{Text(400, 't') + "\033[2J", "refc.map\n", 16};
    // 404 characters less the 300 shown leaves 104, so the escape falls in the cut part. The line
    // feed in the target is shown as "?".
    EXPECT_EQ(kx::entryof(named), "its entry " + Text(300, 't') + "... (104 more characters) -> refc.map?: ");
}

}  // namespace
