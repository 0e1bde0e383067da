// The log: result lines to the log window and, while Log is on, to log.txt.
#pragma once

#include "control/term.h"
#include "params/vartbl.h"
#include "util/array.h"

namespace kx {

// Writes text to the log window Fd; then, when the setting Log with its
// blanks removed reads exactly "on", appends it to "log.txt".
void fdlog(const VarTbl& t, OutWindow& Fd, const Text& text);
// The same with a file in place of the window: the file is created or truncated.
void fdlog(const VarTbl& t, const Text& Fd, const Text& text);

}  // namespace kx
