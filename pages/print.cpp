#include "pages/print.h"

#include <cctype>
#include <iostream>

#include "util/numtext.h"
#include "util/text.h"

namespace kx {

namespace {

// The run number for the message; an unset one is reported and named "".
Text numorword(const CurrentRun& run) {
    if (!run.Numor) {
        std::cerr << "undefined value (Numor) used\n";
        return "";
    }
    return noblanks(format(Num::scalar(static_cast<double>(*run.Numor), Elt::Int)));
}

// A printer name reaches the shell after -P: it may hold only what printer
// names are made of, so that a setting can never run a command of its own.
bool safeprinter(const Text& name) {
    for (unsigned char ch : name)
        if (!(std::isalnum(ch) || ch == ' ' || ch == '_' || ch == '-' || ch == '.' || ch == '@' ||
              ch == ':' || ch == '/' || ch == '+'))
            return false;
    return true;
}

}  // namespace

void printpage(const VarTbl& t, const CurrentRun& run, int V,
               const std::function<int(const Text&)>& shell) {
    shell("buildpage");
    if (sameword(noblanks(getvalue(t, "Printer")), "st600")) {
        shell("lpacol page.qtf");
        if (V != 0) vshow(V, "printing " + numorword(run) + " to Epson stylus st600");
        return;
    }
    // The printer name goes after -P as stored, padding included (the shell drops it).
    const Text printer = getvalue(t, "Printer");
    if (!safeprinter(printer)) {
        std::cerr << " ... print: printer name [" << squeeze(printer)
                  << "] refused: only letters, digits and _ - . @ : / + make a printer name\n";
        return;
    }
    shell("qtf2ps page.qtf | lpr -P" + printer);
    // The message is built whether or not it is printed.
    const Text msg = "printing " + numorword(run) + " to  lpr -P" + getvalue(t, "Printer");
    vshow(V, msg);
}

}  // namespace kx
