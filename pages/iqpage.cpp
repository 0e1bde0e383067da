// The parameter page and the I(q) page.
#include "pages/iqpage.h"

#include "util/sys.h"

namespace kx {

void showparam(XvState& xv, int V, const XvEnv& env) {
    env.shell("cat param1.qtf paramfoot.qtf > param.qtf");
    env.shell("qtf2ps param.qtf > param.ps");
    startxv(xv, V, Viewer::Param, env);
    xv.DelayXV += 5;
}

}  // namespace kx
