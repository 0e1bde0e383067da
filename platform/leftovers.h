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

// One temporary removed: its path below the working directory.
struct Leftover {
    Text path;
    bool folder = false;  // a workbench, with the files in it
};

// Removes those of them in the session's folders (below the working
// directory dir) that are surely ours: a regular file named as our
// temporaries, of this user, with one link; a workbench folder of this user
// that holds only such regular files (of any name). Nothing else goes: no
// other name, no symbolic link, no file of another user or with another link
// to it. What was removed, folder by folder, each by name.
std::vector<Leftover> removetemporaries(const Text& dir = ".");

}  // namespace kx
