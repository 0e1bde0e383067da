// quit: the only way out of the command loop.
#include <cstdio>

#include "control/commands.h"
#include "pages/killxv.h"
#include "platform/stop.h"

namespace kx {

void findstarted(Kavex& k) {
    CmdLoop& l = k.Loop;
    l.TiProcN = k.W.getprocn(TitleCmdT);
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
    k.W.killproc(recordedviewers(k.Xv, k.W));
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
