// Printing the current page: buildpage assembles it into page.qtf, then it
// goes to the colour printer script (printer st600) or through the converter
// to the print spooler.
#pragma once

#include <optional>

#include "params/vartbl.h"
#include "world/world.h"
#include "runfile/runfile.h"
#include "util/array.h"

namespace kx {

// A print queue's name as the shell may be given it: one word of letters,
// digits and _ - . @ (no blank, slash or shell character).
bool printername(const Text& name);

// Runs, each waited for: "buildpage", then "lpacol page.qtf" when Printer
// (blanks removed) is "st600", else "qtf2ps page.qtf > TEMP" into a new
// temporary file of ours (made and removed through env) and "lpr -P" with the
// Printer value as stored and "< TEMP". A missing or empty Printer, or one that
// is no printer name, is refused with a message and nothing goes to lpr. Under
// V prints which printer got which run. The commands run through env.shellerr.
// A command that fails, or a page.qtf that buildpage did not write for this
// print, is said, "Not printed: page.qtf to QUEUE: reason" on standard output;
// the reason is the first line the failing program wrote to standard error
// ("lpr: ..."), or its status when it wrote none. Every print that sends
// nothing gives the line it said, for the log window.
std::optional<Text> printpage(const VarTbl& t, const CurrentRun& run, int V, const World& env);

}  // namespace kx
