// The names of the temporary files and folders kavex makes. Each carries one
// mark that no other program puts in a name, so that what a killed session
// left can be told from the user's own files: only names of these shapes are
// ever removed as leftovers.
#pragma once

#include "util/array.h"

namespace kx {

// The folder of a path, where a temporary for it is made: "." for a bare
// name, "/" for one right below the root; and its last part.
Text folderof(const Text& path);
Text basenameof(const Text& path);

// What stands between the name a temporary is for and the six characters
// mkostemp or mkdtemp fill in.
inline const Text TempMark = ".kavex-temp-";

// The template of a temporary file on its way to the file name (a bare name)
// in folder: "FOLDER/.NAME.kavex-temp-XXXXXX", or without "FOLDER/" when
// folder is ".".
Text temptemplate(const Text& folder, const Text& name);

// Whether a bare name is that of a temporary file: "." NAME TempMark and six
// characters of mkostemp's alphabet (A-Z, a-z, 0-9), NAME not empty. for is
// given NAME.
bool tempname(const Text& name, Text* forname = nullptr);
// Whether temp is the name kavex gives a temporary file beside target.
bool tempof(const Text& temp, const Text& target);

// The keep's workbench, a folder in which one kept file is made:
// ".kxkeep.kavex-temp-XXXXXX".
Text workbenchtemplate(const Text& folder);
bool workbenchname(const Text& name);

}  // namespace kx
