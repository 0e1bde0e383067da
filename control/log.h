// The log: result lines to the log window and, while Log is on, to log.txt.
#pragma once

#include "platform/term.h"
#include "world/world.h"
#include "params/vartbl.h"
#include "util/array.h"

namespace kx {

// log.txt as the log appends to it. A line that cannot be appended is said
// once, on standard output and in the log window; the lines after it that
// fail too are not, until an append succeeds again.
struct LogFile {
    bool failing = false;  // the last append failed and was said
};

// Writes text to the log window Fd; then, when the setting Log with its
// blanks removed reads exactly "on", appends it to "log.txt" (through env).
void fdlog(const VarTbl& t, LogFile& f, OutWindow& Fd, const Text& text, const World& env);
// The same with a file in place of the window: the file is created or truncated.
void fdlog(const VarTbl& t, LogFile& f, const Text& Fd, const Text& text, const World& env);

}  // namespace kx
