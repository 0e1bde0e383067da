// The parameter page and the I(q) page.
#include "pages/iqpage.h"

#include <cstdio>
#include <cstring>
#include <iostream>

#include "pages/drawn.h"
#include "pages/graph.h"
#include "util/numtext.h"
#include "util/sys.h"
#include "util/text.h"

namespace kx {

void showparam(XvState& xv, int V, const CurrentRun& run, const World& env) {
    // A body or footer that could not be made leaves no page to join.
    std::optional<Text> why;
    Text file = "param1.qtf";
    if (!run.ParamFault.empty()) why = run.ParamFault;
    if (!why && !xv.FooterFault.empty()) file = "paramfoot.qtf", why = xv.FooterFault;
    if (!why) file = "param.qtf", why = makestep(env, "cat param1.qtf paramfoot.qtf > param.qtf");
    if (!why) file = "param.ps", why = makestep(env, "qtf2ps param.qtf > param.ps");
    if (why) {
        notdrawn(xv, Viewer::Param, run, file, *why);
    } else {
        drawn(xv, Viewer::Param);
        startxv(xv, V, Viewer::Param, env);
    }
    xv.DelayXV += 5;
}

Text iqpage(PsGrState& gr, const CurrentRun& run, const Text& Type, const Num& Iq, const World& env,
            Text* refused) {
    // Read on every page, so that an edited piece shows on the next one. A
    // missing piece is left out (its notice on standard error); one that is
    // there but cannot be read spoils the page.
    auto piece = [&](const Text& name) {
        Text why;
        Text t = env.readname(name, why);
        if (!why.empty() && why != NoSuchFile) {
            if (refused && refused->empty()) *refused = name + ": " + why;
            if (!refused) std::fprintf(stderr, "\nread: %s %s\n", name.c_str(), why.c_str());
        }
        return t;
    };
    const Text GcFill = piece("gcolourfill.qtf");
    const Text Qrad = piece("qrad.qtf");
    const Text ScatICounts = piece("scaticounts.qtf");
    const Text ScatIH2O = piece("scatih2o.qtf");

    const Text NumorT = numorword(run);

    const Num MM = maxmin(Iq);
    Text page = GcFill;
    page += graph(gr, Num::scalar(0, Elt::Int), MM);
    page += "2500 650 moveto [(" + NumorT + ")] [FSl][Fhr][[0 0]]  rShow \n";
    page += "256 0 0 pC PC  0 3 SP \n";
    page += curve(gr, Iq);
    page += "0 0 0 pC PC \n";
    page += Qrad;
    if (sameword(Type, "Counts")) page += ScatICounts;
    if (sameword(Type, "H2O")) page += ScatIH2O;
    return page;
}

void showiq(XvState& xv, int V, PsGrState& gr, const CurrentRun& run, const Text& Type,
            const Num& Iq, const World& env) {
    Text refused;
    const Text page = iqpage(gr, run, Type, Iq, env, &refused);
    std::optional<Text> why;
    Text file = "radial.qtf";
    if (!refused.empty()) why = refused;
    if (!why)
        if (const int err = env.putfile("radial.qtf", page, Put::Truncate)) why = Text(std::strerror(err));
    if (!why) file = "radial.ps", why = makestep(env, "qtf2ps radial.qtf > radial.ps");
    if (why) {
        notdrawn(xv, Viewer::Iq, run, file, *why);
    } else {
        drawn(xv, Viewer::Iq);
        startxv(xv, V, Viewer::Iq, env);
    }
    xv.DelayXV += 5;
}

}  // namespace kx
