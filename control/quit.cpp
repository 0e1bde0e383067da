// quit: the only way out of the command loop.
#include <algorithm>
#include <cstdio>

#include "control/commands.h"
#include "pages/killxv.h"
#include "pages/viewers.h"
#include "platform/stop.h"

namespace kx {

void findstarted(Kavex& k) {
    CmdLoop& l = k.Loop;
    // With the title, a shell that is still starting it.
    l.TiProcN = k.W.getprocn(TitleCmdT);
    for (double p : k.W.getprocn(startinglookup(TitleCmd)).v)
        if (std::find(l.TiProcN.v.begin(), l.TiProcN.v.end(), p) == l.TiProcN.v.end()) l.TiProcN.v.push_back(p);
    l.HwProcN = k.W.getprocn(HwCmd);
    l.CwProcN = k.W.getprocn(CwCmd);
    l.CkProcN = k.W.getprocn(CkCmd);
}

Next cmd_quit(Kavex& k, const Text&) {
    CmdLoop& l = k.Loop;
    std::printf(" ... kavex: quit\n");
    std::fflush(stdout);
    echoline(k);
    k.W.sleep(0.5);

    // Looked up now, not remembered from the start: a source that ended by
    // itself is not found, one restarted by hand is.
    findstarted(k);
    k.W.killproc(l.CwProcN);
    k.W.killproc(l.CkProcN);
    k.W.killproc(l.HwProcN);
    endviewers(k.Xv, k.W);
    k.W.killproc(l.TiProcN);

    std::vector<int> fds;
    auto add = [&fds](int fd) {
        if (fd >= 0) fds.push_back(fd);
    };
    auto addwindow = [&add](OutWindow& w) {
        windowend(w);
        add(w.fd);
    };
    for (int fd : l.Sources.FdCw) add(fd);
    addwindow(l.Windows.FdCpet);
    addwindow(l.Windows.FdCprt);
    for (int fd : l.Sources.FdCk) add(fd);
    addwindow(l.Windows.FdCNut);
    for (int fd : l.Sources.FdHw) add(fd);
    close(fds);
    l.Sources = CmdSources();
    l.Windows = OutWindows();
    return Next::Quit;
}

void stopquit(Kavex& k, int sig) {
    std::printf(" ... kavex: %s: the session ends as on quit\n", stopsignalname(sig));
    std::fflush(stdout);
    cmd_quit(k, Text());
}

}  // namespace kx
