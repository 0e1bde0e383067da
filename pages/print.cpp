// Printing the current page: the shell commands for buildpage, the colour
// printer script or the converter and spooler, and what the user is told.
#include "pages/print.h"

#include <cctype>
#include <iostream>

#include "util/numtext.h"
#include "util/text.h"

namespace kx {

bool printername(const Text& name) {
    if (name.empty()) return false;
    for (unsigned char ch : name)
        if (!(std::isalnum(ch) || ch == '_' || ch == '-' || ch == '.' || ch == '@')) return false;
    return true;
}

void printpage(const VarTbl& t, const CurrentRun& run, int V, const World& env) {
    env.shell("buildpage");
    if (sameword(noblanks(getvalue(t, "Printer")), "st600")) {
        env.shell("lpacol page.qtf");
        if (V != 0) vshow(V, "printing " + numorword(run) + " to Epson stylus st600");
        return;
    }
    // The printer name goes after -P as stored, its padding included (the
    // shell drops it). It reaches the shell, so it must be one word of what
    // queue names are made of: a blank would add files or options to lpr.
    const Text printer = getvalue(t, "Printer");
    const Text name = dropend(' ', printer);
    if (name.empty()) {
        std::cout << " ... print: no printer: set Printer to the name of a print queue, or to st600"
                  << std::endl;
        return;
    }
    if (!printername(name)) {
        std::cout << " ... print: printer name [" << name
                  << "] refused: a printer name is one word of letters, digits and _ - . @" << std::endl;
        return;
    }
    env.shell("qtf2ps page.qtf | lpr -P" + printer);
    // The message is built whether or not it is printed.
    const Text msg = "printing " + numorword(run) + " to  lpr -P" + getvalue(t, "Printer");
    vshow(V, msg);
}

}  // namespace kx
