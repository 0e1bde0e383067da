// Finding running programs by their command lines, and ending them.
#include "control/proc.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "util/sys.h"

namespace kx {

namespace {

// The text as one shell word between single quotes, whatever it holds.
Text singlequoted(const Text& s) {
    Text q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

}  // namespace

Text lookuptext(const Text& Cmd) {
    Text t;
    for (char c : Cmd)
        if (c != '"') t += c;
    return t.substr(0, 55);
}

Text lookupcmd(const Text& Look) {
    // Every process with its number first and its whole command line, at any width.
    return "ps -e -ww -o pid= -o args= | grep " + singlequoted(Look) + " | grep -v grep > procn";
}

Num getprocn(const Text& Cmd) {
    shell(lookupcmd(lookuptext(Cmd)));
    const Text t = readfile(Text("procn"));
    std::vector<double> pids;
    std::size_t at = 0;
    while (at < t.size()) {
        std::size_t end = t.find('\n', at);
        if (end == Text::npos) end = t.size();
        const Text line = t.substr(at, end - at);
        at = end + 1;
        char* stop = nullptr;
        const long pid = std::strtol(line.c_str(), &stop, 10);
        if (stop != line.c_str()) pids.push_back(static_cast<double>(pid));
    }
    return Num::vector(std::move(pids), Elt::Int);
}

Text killcmd(const Num& ProcN) {
    if (ProcN.empty()) return Text();
    Text cmd = "kill ";
    for (std::size_t i = 0; i < ProcN.size(); ++i) {
        char field[32];
        std::snprintf(field, sizeof field, "%7ld", static_cast<long>(ProcN.v[i]));
        if (i > 0 && field[0] != ' ') cmd += ' ';
        cmd += field;
    }
    return cmd;
}

void killproc(const Num& ProcN) {
    // A stray number must never end init, a process group or ourselves.
    const long self = static_cast<long>(getpid());
    std::vector<double> keep;
    for (double p : ProcN.v)
        if (p > 1 && static_cast<long>(p) != self) keep.push_back(p);
    if (keep.empty()) return;
    shell(killcmd(Num::vector(std::move(keep), Elt::Int)));
}

}  // namespace kx
