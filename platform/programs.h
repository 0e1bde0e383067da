// The outside programs kavex runs by name: its own folder (where it was
// installed or built) is put on its children's PATH, and before anything
// starts every program it needs must be found there.
#pragma once

#include <vector>

#include "util/array.h"

namespace kx {

// The folder that holds the running program (from /proc/self/exe).
Text ownfolder();

// PATH with folder added at its end, unless it is already one of its
// entries: programs found earlier on PATH keep their place.
Text withfolder(const Text& path, const Text& folder);

// The names in progs that no folder of path holds as an executable file.
std::vector<Text> missingprograms(const Text& path, const std::vector<Text>& progs);

// Puts kavex's own folder on PATH for its children and checks the programs
// that a session runs. On a missing one it prints which, where it was
// looked for, and returns false: kavex must not start without them. Without
// a display (display false) the programs of the windows, viewers and the
// keyboard window are not started, so they need not be there.
bool findprograms(bool display = true);

}  // namespace kx
