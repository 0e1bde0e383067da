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

// The same parse over a file open for reading in pieces, as the pieces come,
// in window (its storage, kept by the caller from run to run): at most two
// pieces, a token cut by a piece's end and the block being parsed are held at
// a time, never the whole text. Empty: the file gave no byte (nothing is
// said); Unreadable: a read failed part-way, refused says why (nothing else is
// said); Bad: reported as parserun reports it.
enum class RunParse { Good, Empty, Bad, Unreadable };
RunParse parserun(PieceReader& in, RunWindow& window, RunHeader& h, Num& map, long& Pline, Text& refused);

}  // namespace kx
