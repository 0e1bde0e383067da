// The steps that make a page's working files, checked: a page that could not
// be made is said once and it is not kept; the map and I(q) viewers are not
// sent to it (the parameter page is shown as far as it was made).
#pragma once

#include <functional>
#include <optional>

#include "pages/viewers.h"
#include "runfile/runfile.h"
#include "util/array.h"

namespace kx {

// A shell command that makes a working file, run and waited for through env:
// nothing when it succeeded, else why not ("qtf2ps ended with status 1").
std::optional<Text> makestep(const World& env, const Text& cmd);
// A page text put in place as the file name through env (Put::Truncate):
// nothing when it was, else why not (the errno's text).
std::optional<Text> putstep(const World& env, const Text& name, const Text& text);

// The first step of a page that failed: the working file it was for, and why.
struct PageFault {
    Text file;
    Text why;
};

// Whether a page is converted when its text could not be put.
enum class Convert {
    IfPut,   // only a page whose text was put
    Always,  // as far as it was made (the parameter page), so its viewer never stays on the previous run
};

// The end of every drawing: put writes the page text to the page file of w's
// row (why it could not, or nothing), then "qtf2ps PAGE > PS" converts it
// through env. The first step that failed, or nothing.
std::optional<PageFault> makepage(const World& env, Viewer w, const std::function<std::optional<Text>()>& put,
                                  Convert when = Convert::IfPut);
// The outcome of makepage recorded for the run in work: drawn, or said not
// drawn (notdrawn). Whether it was drawn.
bool pagedrawn(XvState& xv, Viewer w, const CurrentRun& run, const std::optional<PageFault>& fault);

// The page of slot w could not be made, for the run in work: file is the
// working file that failed, reason why. Says "Not drawn: RUN FILE: reason"
// on standard output and keeps the line for the log window (xv.Unlogged).
void notdrawn(XvState& xv, Viewer w, const CurrentRun& run, const Text& file, const Text& reason);
// The page of slot w is made: it may be shown and kept.
void drawn(XvState& xv, Viewer w);

// The footer file paramfoot.qtf with the page title, written through env; a
// write that fails is said and remembered (xv.FooterFault) until one succeeds.
void writefooter(XvState& xv, const World& env, const Text& footertext);

}  // namespace kx
