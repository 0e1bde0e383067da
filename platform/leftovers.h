// The temporary files and folders that a killed session left behind.
#pragma once

#include <vector>

#include "util/array.h"

namespace kx {

// The folders a session writes its temporary files in: the working directory
// and its PS/, RadialShow/ and RadialAnalyse/.
const std::vector<Text>& sessionfolders();

// Whether a name in one of them has the shape of our temporary files: a file
// ".NAME.XXXXXX" (a whole file on its way to NAME) or a folder
// ".kxkeep-XXXXXX" (a keep's workbench), XXXXXX being 6 characters of
// mkostemp's and mkdtemp's alphabet (A-Z, a-z, 0-9).
bool tempfileshape(const Text& name);
bool tempfoldershape(const Text& name);

// Removes those of them in the session's folders (below the working
// directory dir); the number removed. Only regular files and real folders of
// those shapes are taken: no other hidden file, no symbolic link.
long removetemporaries(const Text& dir = ".");

}  // namespace kx
