// The temporary files and folders that a killed session left behind.
#pragma once

#include <vector>

#include "util/array.h"
#include "wholefiles/sets.h"
#include "world/world.h"

namespace kx {

// The folders a session writes its temporary files in: the working directory
// and its PS/, RadialShow/ and RadialAnalyse/.
const std::vector<Text>& sessionfolders();

// Whether a name in one of them is that of one of our temporary files (a
// whole file on its way to its name) or of a keep's workbench folder, by the
// mark in its name (util/tempname.h).
bool tempfileshape(const Text& name);
bool tempfoldershape(const Text& name);

// One temporary removed (or left): its path below the working directory.
struct Leftover {
    Text path;
    bool folder = false;  // a workbench, with the files in it
};

// A session folder whose temporaries were all left where they are, since
// they may be those of a session that still runs: the folder is, its links
// followed, outside the working directory (another session's folder, which
// that session cleans), or something else held it locked too long to look.
struct LeftFolder {
    Text folder;                  // as said: "PS", ..., or "this working directory"
    std::vector<Leftover> left;  // its temporaries, each by name
    Text why;                     // "it is PATH, outside this working directory", ...
};

// One temporary left where it is, with why: a running program holds its
// lock, its lock cannot be tried (the file system takes no locks), it is
// another file system (a mount point, never gone into), or a workbench holds
// what kavex does not put there.
struct LeftTemp {
    Leftover what;
    Text why;  // "a running program holds it", ...
};

// One that was to go and could not be removed, with the errno why (or, when
// it was not tried, why not): a look or removal that failed, or an opening
// or lock of it that failed; a workbench may have lost some of its files.
struct NotRemoved {
    Leftover what;
    int err = 0;
    Text why;
};

// A session folder that could not be opened, listed, placed (a folder above
// it, or where its links lead, that could not be looked at) or locked (by
// its name as LeftFolder says it), or a name of our temporaries' shape in
// one that could not be looked at: whatever it holds or is stays as it is.
// A working directory that cannot be opened leaves every session folder so.
// A folder that is not there is not said: it holds nothing.
struct NotLooked {
    Text path;
    int err = 0;
};

struct CleanUp {
    std::vector<Leftover> removed;  // folder by folder, each by name
    std::vector<LeftFolder> left;
    std::vector<LeftTemp> lefttemps;
    std::vector<NotRemoved> failed;
    std::vector<NotLooked> notlooked;
};

// Removes those of them in the session's folders (below the working
// directory dir) that are surely ours and an ended session's: a regular file
// named as our temporaries, of this user, with one link; a workbench folder
// of this user that holds only such regular files (of any name); each only
// when we can lock it ourselves (no live process holds its lock,
// world/filekinds.h), while we hold the folder's lock. Nothing else goes: no
// other name, no symbolic link, no file of another user or with another link
// to it, no workbench that holds anything else (left, and said), no
// temporary a live process holds (left, and said), nothing that is another
// file system than its folder (a mount point: left, and said, and never gone
// into). Nor does anything in a folder left (LeftFolder), nor in one that
// cannot be opened or listed, nor a name that cannot be looked at (said,
// NotLooked). What was removed, what was left and what could not be removed
// or looked at, folder by folder, each by name.
// The working directory and each session folder are opened, placed, locked
// and listed, each name looked at and locked, and the user taken, through
// env; each removal goes through env too, relative to the descriptor of the
// folder it was looked at in (a file by env.removeat, a workbench's files one
// by one through its own descriptor, then the folder by env.removedirat once
// it is empty), so that a test's world can fail any of them.
// keep: temporaries of the working directory itself (bare names) that a
// record of renames still names; they are left, and said as left. Those that
// a record which could not be read may name are not removed either (said as
// not removed, with why).
CleanUp removetemporaries(const Text& dir, const World& env, const RecordedTemps& keep = {});

}  // namespace kx
