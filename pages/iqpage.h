// The parameter page (param.qtf / param.ps) and the I(q) page
// (radial.qtf / radial.ps), each shown in its own viewer.
#pragma once

#include "pages/viewers.h"
#include "runfile/runfile.h"
#include "util/array.h"

namespace kx {

struct PsGrState;  // the graph frame of the graph layer (pages/graph.h)

// param1.qtf followed by paramfoot.qtf into param.qtf, converted and shown;
// adds 5 to DelayXV. When a step fails (the run's body or the footer was not
// written, cat or the converter failed) the page holds what could be made
// and is converted and shown all the same; the failure is said once and the
// page is marked not drawn, so it is not kept.
void showparam(XvState& xv, int V, const CurrentRun& run, const World& env);

// The page text of radial.qtf for the curve Iq (N x 2: q, intensity); the
// page pieces are read from the working directory through env; leaves the
// graph frame in gr. A piece that is there but cannot be read is named in
// refused (when given; else its notice goes to standard error).
Text iqpage(PsGrState& gr, const CurrentRun& run, const Text& Type, const Num& Iq,
            const World& env, Text* refused = nullptr);

// Write radial.qtf, convert to radial.ps and show it; Type "Counts" or "H2O"
// picks the closing page piece. Adds 5 to DelayXV. A page that cannot be
// made is said and not shown.
void showiq(XvState& xv, int V, PsGrState& gr, const CurrentRun& run, const Text& Type,
            const Num& Iq, const World& env);

}  // namespace kx
