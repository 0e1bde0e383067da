// The log: result lines to the log window and, while Log is on, to log.txt.
#include "control/log.h"

#include <cstring>
#include <iostream>

#include "util/text.h"

namespace kx {

namespace {

// Log keeps its case: only "on", blanks aside, writes the file. A failed
// append leaves log.txt ending in a whole line; window is where the log
// window is (none for a named file).
void keep(const VarTbl& t, LogFile& f, OutWindow* window, const Text& text, const World& env) {
    if (!switchon(t, "Log")) return;
    const int err = env.putfile("log.txt", text, Put::Append);
    if (!err) {
        f.failing = false;
        return;
    }
    if (f.failing) return;
    f.failing = true;
    const Text why = std::strerror(err);
    std::cout << " ... fdlog: a log line could not be added to log.txt: " << why
              << "; the next ones that fail are not reported" << std::endl;
    if (window) windowwrite(*window, "Not logged: log.txt: " + why + "\n");
}

}  // namespace

void fdlog(const VarTbl& t, LogFile& f, OutWindow& Fd, const Text& text, const World& env) {
    windowwrite(Fd, text);
    keep(t, f, &Fd, text, env);
}

void fdlog(const VarTbl& t, LogFile& f, const Text& Fd, const Text& text, const World& env) {
    writefile(env, Fd, text);
    keep(t, f, nullptr, text, env);
}

}  // namespace kx
