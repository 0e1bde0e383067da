// The start sequence of the command interpreter.
#include <cstdio>
#include <cstring>

#include "control/commands.h"
#include "control/dispatch.h"
#include "control/queue.h"
#include "control/state.h"
#include "pages/killxv.h"
#include "wholefiles/leftovers.h"
#include "wholefiles/sets.h"
#include "platform/term.h"
#include "reduce/refstate.h"
#include "util/text.h"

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

void finishleftovers(const World& env) {
    // The set first: the temporary files it is finished from are leftovers
    // too, and those of a set that could not be finished now stay for later.
    finishrenames(".", SetMapFiles, env);
    const CleanUp cleaned = removetemporaries(".", env, recordedtemps(".", SetMapFiles, env));
    for (const Leftover& l : cleaned.removed)
        std::printf(" ... kavex: removed %s, a temporary %s an ended session left\n", l.path.c_str(),
                    l.folder ? "folder" : "file");
    for (const LeftTemp& l : cleaned.lefttemps)
        std::printf(" ... kavex: left %s as it is: %s\n", l.what.path.c_str(), l.why.c_str());
    for (const NotRemoved& n : cleaned.failed)
        std::printf(" ... kavex: %s not removed: %s\n", n.what.path.c_str(),
                    n.why.empty() ? std::strerror(n.err) : n.why.c_str());
    for (const NotLooked& n : cleaned.notlooked)
        std::printf(" ... kavex: %s not looked at: %s; left as it is\n", n.path.c_str(), std::strerror(n.err));
    for (const LeftFolder& f : cleaned.left) {
        Text names;
        for (const Leftover& l : f.left) names += (names.empty() ? "" : ", ") + l.path;
        std::printf(" ... kavex: left the temporaries in %s as they are (%s): %s\n", f.folder.c_str(),
                    shortened(names).c_str(), f.why.c_str());
    }
}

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
        // A stop signal during the start: the session ends at once, and a
        // title started now would outlive it.
        if (!k.W.stopping()) k.W.shell(TitleCmd + "  &");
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
