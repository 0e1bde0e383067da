// The temporary files and folders that a killed session left behind.
#pragma once

#include <vector>

#include "util/array.h"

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
// that session cleans), or another running kavex of this user works in it.
struct LeftFolder {
    Text folder;                  // as said: "PS", ..., or "this working directory"
    std::vector<Leftover> left;  // its temporaries, each by name
    Text why;                     // "it is PATH, outside this working directory", ...
};

struct CleanUp {
    std::vector<Leftover> removed;  // folder by folder, each by name
    std::vector<LeftFolder> left;
};

// Removes those of them in the session's folders (below the working
// directory dir) that are surely ours: a regular file named as our
// temporaries, of this user, with one link; a workbench folder of this user
// that holds only such regular files (of any name). Nothing else goes: no
// other name, no symbolic link, no file of another user or with another link
// to it. Nor does anything in a folder left (LeftFolder). What was removed,
// and what was left, folder by folder, each by name.
CleanUp removetemporaries(const Text& dir = ".");

}  // namespace kx
