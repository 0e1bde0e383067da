// The reader's parsing step on its own: no file, no parameter page.
#pragma once

#include "runfile/runfile.h"

namespace kx {

// Parse a run file's text into its header values and count map, in place over
// the text (map's storage is reused when it has room). A text that does not
// hold what the reader needs prints its two-line report and gives false,
// leaving h untouched and map the empty vector. Pline ends at the count map's
// header line.
bool parserun(const Text& RunText, RunHeader& h, Num& map, long& Pline);

}  // namespace kx
