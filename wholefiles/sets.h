// Files replaced whole, one or a set: each written to a temporary file
// beside it, then renamed over it. A set is old or new as a whole even when
// the program is killed (or the machine stops) between two of the renames: a
// record of the renames still to do lies in the folder of the set while they
// are done, and the next start finishes them.
#pragma once

#include <sys/types.h>

#include <string_view>
#include <vector>

#include "wholefiles/renamerecord.h"
#include "world/world.h"
#include "util/array.h"

namespace kx {

// How a file is replaced whole: written to a temporary file in its folder,
// renamed over its name once all of it is written, so that a crash or a
// failure leaves the old file or the new one, never a part. Where it writes
// is what the World's replacing finds: through a symbolic link to its
// target, with the permissions of the file it replaces; a name that is no
// regular file (a device) is written in place, and an empty name is standard
// output.
enum class Replace {
    Plain,
    Synced,  // the temporary file flushed to the disk (fsync) before the rename; a set of
             // several files is old or new as a whole, through its record of renames
};

// Several files replaced as one set: every one is written to its temporary
// file before any is renamed, so that a failure to write one replaces none of
// them. With Replace::Synced, a record of the renames lies in the folder of the
// first name while they are done, so that a start after a kill between two of
// them finishes the set (finishrenames). Such a set names files of that
// folder only, none a symbolic link (else EINVAL), and is not written while a
// record is there already (EEXIST: finish it first). A rename that fails
// once a file of the set is new (or that was done though it says it failed)
// leaves the record and the temporary files of the rest where they are, so
// that the set is finished from them, as after a kill; a first rename that
// fails leaves the old set, its temporary files and record removed; the
// rename of a lone file that was done though it says it failed leaves the
// file written (said on standard error, 0 given). 0, or the
// errno of the failure, with failed the index of its file. Every step that changes a file
// (the temporary files, the record, the renames, the folder syncs, the
// removals), and each look (where a file is replaced, the record's), goes
// through env, so that a test's world can fail any of them.
struct NamedText {
    Text name;
    std::string_view text;  // the caller's text, which must outlive the call
};
int putfiles(const std::vector<NamedText>& files, Replace how, std::size_t& failed, const World& env);

// One file replaced whole: a set of one, through the same steps (a lone
// file needs no record). 0, or the errno of the failure (the old file is
// then as it was, but for a rename that was done though it said it failed:
// said on standard error, the file written, 0 given).
int replacefile(const Text& name, std::string_view text, Replace how, const World& env);

// Puts the record of the renames in folder: written whole to a temporary
// file, flushed and renamed, the folder flushed, so that once this returns 0
// the record is on the disk. 0, or the errno of the failure (then there is
// no record): EINVAL when a file is not one of folder itself or its
// temporary is not named as ours, EEXIST when a record is there already
// (one that was not finished is never replaced).
int writerenames(const Text& folder, const std::vector<PendingRename>& renames, const World& env);
// After the last rename of the set: the folders of the targets flushed to
// the disk, then the record removed. 0, or the errno of the failure.
int droprenames(const Text& folder, const std::vector<PendingRename>& renames, const World& env);

// What a start does before it reads anything of the folder: a record left by
// a set cut short is finished. targets are the names a set in folder may
// replace. A record is taken only as we write one: a regular file of this
// user with one link, naming by bare name targets among those and each the
// temporary file we put beside it, neither a symbolic link nor of another
// user, the temporary a regular file with one link. Any other record is
// refused whole: said in one line that names the record and the first entry
// refused, nothing renamed, the record left where it is.
// Each temporary file still there that is whole (of its recorded size) is
// renamed over its target (a temporary file that is gone was renamed before
// the stop); then the record goes, but for a whole temporary file that could
// not be renamed or a folder that could not be flushed to the disk: then the
// record stays (said), and the set is finished from it later. Says so in one line on standard output
// when it renamed any, or when a temporary file was not whole (that one is
// left, and the set may be mixed). Nothing is said when there is no record.
// Each temporary file is checked again, through a descriptor opened without
// following a link, right before its rename, and the target is compared with
// it right after: one swapped in between (now a link, another user's, with
// more links) stops the set where it is, the record left, in one line; what
// such a rename put over the target goes back under the temporary's name
// (or, a link that cannot, is removed), so that the record is refused whole
// from then on. A name a message echoes from a record, and a list of them,
// is cut to a readable length (util/text.h shortened).
// The record is looked at, read and checked through env (check, readown,
// hold), as it is renamed and removed. A check or read that fails leaves the
// record and every file as they are, said in one line (the record stays, and
// the set is finished from it later); a temporary file that cannot be opened
// right before its rename is left so too, and a target that cannot be looked
// at right after it stops the set there, the rename done.
// The number of files renamed now. unread, when given, gets why the record
// could not be looked at or read (empty when it could, or when there is
// none): what is there is not known, and no set may be written over it.
int finishrenames(const Text& folder, const std::vector<Text>& targets, const World& env, Text* unread = nullptr);

// The temporaries of a folder that a record of renames there still needs.
struct RecordedTemps {
    std::vector<Text> temps;  // bare names, those a record that finishrenames would take names
    // Why a record there could not be looked at, read or checked (empty when
    // it could): any temporary file of one of targets may be one it names.
    Text unread;
    std::vector<Text> targets;
    bool mayname(const Text& temp) const;
};
// They stay till the set is finished from them. Looked at and read through
// env, as finishrenames does.
RecordedTemps recordedtemps(const Text& folder, const std::vector<Text>& targets, const World& env);

}  // namespace kx
