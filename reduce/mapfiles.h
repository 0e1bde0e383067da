// Reference map files: one line of number text per map row, fields of 7
// (integers, booleans) or 15 (reals) characters, no header. Written whole by
// the commands that make a reference map (a temporary file synced and renamed
// over the old one, so that a crash or a full disk never leaves a part); read
// back all together by getmaps.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "world/world.h"
#include "reduce/refstate.h"
#include "runfile/runfile.h"
#include "util/array.h"

namespace kx {

// The file text of a map: its number text, a line feed after every row.
// An integer map holding a value that does not fit a 7-character field with a
// blank before it (outside -99999 .. 999999) is written, with a notice, in
// integer fields one wider than its widest number, so that every value
// reads back exactly and every line has the same length.
Text maptext(const Num& map);

// A map file that could not be written, and why. finishing: the set could
// not be left as it was (a file of it is new already); its record of renames
// stays, and the set is finished from it at the next start or by getmaps.
struct MapFileError {
    Text file, reason;
    bool finishing = false;
};
// Writes map files as one set, each replacing its file whole: a file that
// cannot be written leaves every file of the set as it was, or, once a file
// of it is new, the set to be finished from its record (see putfiles). Several
// files are a set of SetMapFiles in the working directory: a set left
// unfinished there is finished first, and none is written while a record of
// renames that is not ours is in the way (or one that cannot be looked at or
// read), or to a name that is a symbolic link. Written, renamed and read through env.
std::optional<MapFileError> writemaps(const std::vector<std::pair<Text, const Num*>>& maps,
                                      const World& env);
std::optional<MapFileError> writemap(const Text& file, const Num& map, const World& env);

// The numbers of a map file as a real matrix, one row per line of numbers
// (blank lines after the first skipped); a missing or empty file gives the
// single value 0 (a missing one with the read notice). A line holding another
// count of numbers than line 1 is a length failure: reported, and no result.
// So is a name that is there but no file to read (a folder, a FIFO, a device,
// no permission, larger than MaxFileBytes): reported, never read.
std::optional<Num> readnum(const Text& file, const World& env);
// The same for the text of a map file already read (file names it in reports).
std::optional<Num> readnumtext(const Text& text, const Text& file);

// Read all seven map files: the empty-cell maps and water masks floored to
// integers, EffDet and the water references as reals; then Mask is 1 where
// EffDet is not 0. A file that cannot be read as a map leaves its map (and,
// for detector.map, Mask) unset, so that the commands needing it refuse.
void getmaps(RefSets& refs, EffState& eff, CurrentRun& run, const World& env);

}  // namespace kx
