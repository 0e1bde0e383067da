// The log: result lines to the log window and, while Log is on, to log.txt.
#include "control/log.h"

#include "util/sys.h"
#include "util/text.h"

namespace kx {

namespace {

// Log keeps its case: only "on", blanks aside, writes the file.
void keep(const VarTbl& t, const Text& text) {
    if (sameword(noblanks(getvalue(t, "Log")), "on")) appendfile("log.txt", text);
}

}  // namespace

void fdlog(const VarTbl& t, OutWindow& Fd, const Text& text) {
    windowwrite(Fd, text);
    keep(t, text);
}

void fdlog(const VarTbl& t, const Text& Fd, const Text& text) {
    writefile(Fd, text);
    keep(t, text);
}

}  // namespace kx
