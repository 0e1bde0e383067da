// kavex: reduces the data of the area detector while the instrument measures.
// Started without arguments in its working directory; ends at once, with
// status 1, when an outside program that a session runs cannot be found.
#include <cstdio>
#include <memory>

#include "platform/programs.h"
#include "control/state.h"
#include "util/sys.h"

int main() {
    kx::ensurestdfds();
    // Line by line, so that our messages and those of the shell commands we
    // run stay in order when standard output is a file or a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!kx::findprograms()) return 1;

    auto k = std::make_unique<kx::Kavex>();
    k->V = 0;
    k->Xv = kx::XvState();
    k->Xv.TimeMarkXV = k->W.clock();
    k->Xv.DelayXV = 0;
    k->Setup = kx::instrsetup();

    kx::writefile(k->W, "log.txt", kx::Text());
    const kx::Text CmdTbl = kx::readfile("kavex.cmd");
    kx::kavex(*k, CmdTbl);
    k.reset();
    return 0;
}
