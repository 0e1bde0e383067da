// quit: the only way out of the command loop.
#include <cstdio>

#include "control/commands.h"
#include "platform/proc.h"
#include "pages/killxv.h"
#include "util/sys.h"

namespace kx {

void findstarted(CmdLoop& l) {
    l.TiProcN = getprocn(TitleCmdT);
    l.HwProcN = getprocn(HwCmd);
    l.CwProcN = getprocn(CwCmd);
    l.CkProcN = getprocn(CkCmd);
}

Next cmd_quit(Kavex& k, const Text&) {
    CmdLoop& l = k.Loop;
    std::printf(" ... kavex: quit\n");
    std::fflush(stdout);
    echoline(k);
    sleep(0.5);

    // Looked up now, not remembered from the start: a source that ended by
    // itself is not found, one restarted by hand is.
    findstarted(l);
    killproc(l.CwProcN);
    killproc(l.CkProcN);
    killproc(l.HwProcN);
    killproc(recordedviewers(k.Xv));
    killproc(l.TiProcN);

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

}  // namespace kx
