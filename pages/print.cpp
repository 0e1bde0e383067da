// Printing the current page: the shell commands for buildpage, the colour
// printer script or the converter and spooler, and what the user is told.
#include "pages/print.h"

#include <cctype>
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

// Says that the page did not go to queue, and gives the line for the log window.
Text notprinted(const Text& queue, const Text& reason) {
    const Text line = "Not printed: page.qtf to " + queue + ": " + reason;
    std::cout << line << std::endl;
    return line;
}

}  // namespace

std::optional<Text> printpage(const VarTbl& t, const CurrentRun& run, int V, const World& env) {
    const Text stored = getvalue(t, "Printer");
    const bool st600 = sameword(noblanks(stored), "st600");
    const Text queue = st600 ? Text("st600") : dropend(' ', stored);
    if (auto why = printstep(env, "buildpage", "buildpage")) return notprinted(queue, *why);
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
    if (name.empty()) {
        std::cout << " ... print: no printer: set Printer to the name of a print queue, or to st600"
                  << std::endl;
        return std::nullopt;
    }
    if (!printername(name)) {
        std::cout << " ... print: printer name [" << name
                  << "] refused: a printer name is one word of letters, digits and _ - . @" << std::endl;
        return std::nullopt;
    }
    // In a pipeline the shell gives the status of its last program: a spooler
    // that fails is seen.
    if (auto why = printstep(env, "qtf2ps page.qtf | lpr -P" + printer, "lpr")) return notprinted(name, *why);
    // The message is built whether or not it is printed.
    const Text msg = "printing " + numorword(run) + " to  lpr -P" + getvalue(t, "Printer");
    vshow(V, msg);
    return std::nullopt;
}

}  // namespace kx
