// The start sequence of the command interpreter.
#include "control/commands.h"
#include "control/dispatch.h"
#include "control/queue.h"
#include "control/state.h"
#include "pages/killxv.h"
#include "platform/files.h"
#include "platform/term.h"

namespace kx {

InstrSetup instrsetup() {
    InstrSetup s;
    s.Path = KAVEX_PATH;
    s.BGPath = KAVEX_BGPATH;
    s.PixelSize = 7.5;
    return s;
}

namespace {

// The fifteen defaults, entered before the command file runs so that it can override them.
const char* const kDefaults[] = {
    "Verbose = 0",     "Log off",       "Follow off",
    "Print off",       "Pause off",     "IqKeepShow off",
    "IqKeepAnalyse on", "PsKeep = None", "PsType = qtf",
    "Compress on",     "Attenuators = 1 266.2 1000 5000",
    "ApertureNo = 1",  "Apertures = 1 16.85",
    "ExtendBS = 2",    "SizeBS = 9 12",
};

}  // namespace

void kavex(Kavex& k, const Text& CmdTbl) {
    CmdLoop& l = k.Loop;

    // What an earlier run left running.
    killxv(k.W);
    findstarted(k);
    k.W.killproc(l.CwProcN);
    k.W.killproc(l.CkProcN);
    k.W.killproc(l.HwProcN);
    k.W.killproc(l.TiProcN);

    if (k.Xv.NoDisplay) {
        // Nothing that needs a display is started: only the command file
        // (and what it runs) drives the session.
        l.Windows.FdCpet = nowindow(XTpeName);
        l.Windows.FdCprt = nowindow(XTprName);
        l.Windows.FdCNut = nowindow(XTNuName, true);
    } else {
        k.W.shell(TitleCmd + "  &");
        l.Sources = startsources();
        l.Windows.FdCpet = startoutxt(XTpeName, "stty -echo ", XTpeCmd, k.V);
        l.Windows.FdCprt = startoutxt(XTprName, "stty -echo ", XTprCmd, k.V);
        l.Windows.FdCNut = startoutxt(XTNuName, "stty -echo ", XTNuCmd, k.V);
    }

    writefile(k.W, "paramfoota.qtf", footer(TxtAnalysed));
    k.W.shell("mkdirs");
    startloop(k, CmdTbl);
    cmdloop(k);
}

void startloop(Kavex& k, const Text& CmdTbl) {
    CmdLoop& l = k.Loop;
    clearqueue(l.Queue);
    l.Queue.CurrentLine.clear();
    l.Runs.ShowPrinting = l.Runs.AnalysePrinting = false;
    for (const char* line : kDefaults) tbl(k.Tbl, k.V, Text(line), k.W);
    setcmdtable(l.Dispatch);
    l.Queue.Immed = 0;
    l.Runs.Showing = l.Runs.Analysing = l.Runs.Waiting = false;
    l.Runs.Numors.clear();

    l.Queue.CmdText = CmdTbl;
}

}  // namespace kx
