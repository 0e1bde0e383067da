// Printing the current page: the shell commands for buildpage, the colour
// printer script or the converter and spooler, and what the user is told.
#include "pages/print.h"

#include <cctype>
#include <cstring>
#include <iostream>

#include "pages/drawn.h"

#include "util/numtext.h"
#include "util/shelltext.h"
#include "util/text.h"

namespace kx {

bool printername(const Text& name) {
    if (name.empty()) return false;
    for (unsigned char ch : name)
        if (!(std::isalnum(ch) || ch == '_' || ch == '-' || ch == '.' || ch == '@')) return false;
    return true;
}

namespace {

// Runs a command of the print, waited for: nothing when it succeeded, else why
// not in the words of the program that failed (the first line it wrote to
// standard error), or its status when it wrote none.
std::optional<Text> printstep(const World& env, const Text& cmd, const Text& program) {
    Text err;
    const int status = env.shellerr(cmd, err);
    if (status == 0) return std::nullopt;
    return failedstatus(program, status, firstline(err));
}

// A print that sends nothing: said on standard output, and the line given for the log window.
Text nothingsent(const Text& line) {
    std::cout << line << std::endl;
    return line;
}

// Says that the page did not go to queue, and gives the line for the log window.
Text notprinted(const Text& queue, const Text& reason) {
    return nothingsent("Not printed: page.qtf to " + queue + ": " + reason);
}

// Whether buildpage wrote page.qtf for this print, from what the name was
// before it ran and what it is after. The page is the user's (their
// buildpage makes it), so kavex may not remove it first to see whether it
// comes back. It need not: every write moves a file's change time on, and
// no program can set that back, so the same file with the same times was
// not written, and a page that buildpage left as it was is never sent again.
// (Where file times tick coarsely, a write in the tick of the one before
// could be missed: that print is refused and said, never a stale one sent.)
bool written(const FileInfo& before, const FileInfo& after) {
    if (after.kind != FileInfo::Kind::File) return false;
    if (before.kind != FileInfo::Kind::File) return true;
    return after.device != before.device || after.inode != before.inode || after.changed != before.changed ||
           after.modified != before.modified || after.size != before.size;
}

// The page converted into a temporary file of ours, then the spooler reading
// it, so that each program's status is seen (a pipeline gives only the
// last one's) and a converter that fails half-way sends nothing.
std::optional<Text> toqueue(const World& env, const Text& printer) {
    Text temp;
    Descriptor held;  // its lock, until it is removed: no start's clean-up takes it meanwhile
    if (const int err = env.puttemp("page.ps", "", std::nullopt, false, temp, held))
        return "no temporary file for its PostScript: " + Text(std::strerror(err));
    std::optional<Text> why = printstep(env, "qtf2ps page.qtf > " + shellword(temp), "qtf2ps");
    if (!why) why = printstep(env, "lpr -P" + printer + " < " + shellword(temp), "lpr");
    // The page went out or not as said; one left behind is said too, and the next start removes it.
    if (const int err = env.remove(temp))
        std::cout << " ... print: " << temp << " not removed: " << std::strerror(err) << std::endl;
    return why;
}

}  // namespace

std::optional<Text> printpage(const VarTbl& t, const CurrentRun& run, int V, const World& env) {
    const Text stored = getvalue(t, "Printer");
    const bool st600 = sameword(noblanks(stored), "st600");
    const Text queue = st600 ? Text("st600") : dropend(' ', stored);
    const FileInfo before = env.look("page.qtf", true);
    if (auto why = printstep(env, "buildpage", "buildpage")) return notprinted(queue, *why);
    if (!written(before, env.look("page.qtf", true))) return notprinted(queue, "buildpage did not write page.qtf");
    if (st600) {
        if (auto why = printstep(env, "lpacol page.qtf", "lpacol")) return notprinted(queue, *why);
        if (V != 0) vshow(V, "printing " + numorword(run) + " to Epson stylus st600");
        return std::nullopt;
    }
    // The printer name goes after -P as stored, its padding included (the
    // shell drops it). It reaches the shell, so it must be one word of what
    // queue names are made of: a blank would add files or options to lpr.
    const Text printer = getvalue(t, "Printer");
    const Text name = dropend(' ', printer);
    if (name.empty())
        return nothingsent(" ... print: no printer: set Printer to the name of a print queue, or to st600");
    if (!printername(name))
        return nothingsent(" ... print: printer name [" + name +
                           "] refused: a printer name is one word of letters, digits and _ - . @");
    if (auto why = toqueue(env, printer)) return notprinted(name, *why);
    // The message is built whether or not it is printed.
    const Text msg = "printing " + numorword(run) + " to  lpr -P" + getvalue(t, "Printer");
    vshow(V, msg);
    return std::nullopt;
}

}  // namespace kx
