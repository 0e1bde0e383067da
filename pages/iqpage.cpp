// The parameter page and the I(q) page.
#include "pages/iqpage.h"

#include <iostream>

#include "pages/graph.h"
#include "util/numtext.h"
#include "util/sys.h"
#include "util/text.h"

namespace kx {

void showparam(XvState& xv, int V, const World& env) {
    env.shell("cat param1.qtf paramfoot.qtf > param.qtf");
    env.shell("qtf2ps param.qtf > param.ps");
    startxv(xv, V, Viewer::Param, env);
    xv.DelayXV += 5;
}

Text iqpage(PsGrState& gr, const CurrentRun& run, const Text& Type, const Num& Iq) {
    // Read on every page, so that an edited piece shows on the next one.
    const Text GcFill = readfile("gcolourfill.qtf");
    const Text Qrad = readfile("qrad.qtf");
    const Text ScatICounts = readfile("scaticounts.qtf");
    const Text ScatIH2O = readfile("scatih2o.qtf");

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
    writefile("radial.qtf", iqpage(gr, run, Type, Iq));
    env.shell("qtf2ps radial.qtf > radial.ps");
    startxv(xv, V, Viewer::Iq, env);
    xv.DelayXV += 5;
}

}  // namespace kx
