// The parameter page and the I(q) page.
#include "pages/iqpage.h"

#include <cstdio>
#include <iostream>

#include "pages/drawn.h"
#include "pages/graph.h"
#include "world/world.h"
#include "util/numtext.h"
#include "util/text.h"

namespace kx {

void showparam(XvState& xv, int V, const CurrentRun& run, const World& env) {
    // The page holds what could be made: a body or footer that was not
    // written is left out (its file holds an earlier run's), and the page is
    // converted and shown all the same, so that the viewer never stays on the
    // previous run. The first step that failed is said; the page is not kept.
    std::optional<PageFault> fault;
    Text parts;
    if (!run.ParamFault.empty())
        fault = PageFault{"param1.qtf", run.ParamFault};
    else
        parts += " param1.qtf";
    if (!xv.FooterFault.empty()) {
        if (!fault) fault = PageFault{"paramfoot.qtf", xv.FooterFault};
    } else {
        parts += " paramfoot.qtf";
    }
    const Text page = pagerow(Viewer::Param).page;
    const auto made = makepage(env, Viewer::Param, [&]() -> std::optional<Text> {
        if (!parts.empty()) return makestep(env, "cat" + parts + " > " + page);
        return putstep(env, page, "");  // cat with no file would read our standard input
    }, Convert::Always);
    if (!fault) fault = made;
    pagedrawn(xv, Viewer::Param, run, fault);
    startxv(xv, V, Viewer::Param, env);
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
    const auto fault = makepage(env, Viewer::Iq, [&]() -> std::optional<Text> {
        if (!refused.empty()) return refused;  // a piece that could not be read spoils the page
        return putstep(env, pagerow(Viewer::Iq).page, page);
    });
    if (pagedrawn(xv, Viewer::Iq, run, fault)) startxv(xv, V, Viewer::Iq, env);
    xv.DelayXV += 5;
}

}  // namespace kx
