// The steps that make a page's working files, checked: a page that could not
// be made is said once and it is not kept; the map and I(q) viewers are not
// sent to it (the parameter page is shown as far as it was made).
#pragma once

#include <optional>

#include "pages/viewers.h"
#include "runfile/runfile.h"
#include "util/array.h"

namespace kx {

// A shell command that makes a working file, run and waited for through env:
// nothing when it succeeded, else why not ("qtf2ps ended with status 1").
std::optional<Text> makestep(const World& env, const Text& cmd);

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
