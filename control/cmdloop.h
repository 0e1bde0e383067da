// The state of the command loop of kavex: its fixed texts, the queue of
// command lines, the command sources, the command table, the run list of
// show and analyse, and the output windows.
#pragma once

#include <array>
#include <vector>

#include "control/log.h"
#include "platform/sources.h"
#include "platform/term.h"
#include "util/array.h"
#include "util/text.h"

namespace kx {

// Fixed texts, set at start and never changed.
inline const Text Xtcl = "\x1b[H\x1b[2J";  // clears a terminal window, cursor home
inline const Text TitleCmd =
    "xv -name \"Kavex: Title\" -acrop kavextitle.ps -gsres 100 -rotate -90 -geom 428x93+609+10 -im -ig +2000+200";
inline const Text TitleCmdT =
    "xv -name Kavex: Title -acrop kavextitle.ps -gsres 100 -rotate -90 -geom 428x93+609+10 -im -ig +2000+200";
inline const Text AboutCmd =
    "xv -name \"Kavex: Help: About\" kavexaboutC.ps -acrop -gsres 100 -ge +30+40 -raw -im -ig +2000+100";
inline const Text CmdsCmd =
    "xv -name \"Kavex: Help\" kavexcmdC.ps -acrop -rotate -90 -gsres 100 -ge +30+40 +smooth +dither -im -ig +2000+100";
inline const Text VarsCmd =
    "xv -name \"Kavex: Help: Variables\" kavexvarC.ps -acrop -gsres 100 -ge +30+40 -raw -im -ig +2000+100";
inline const Text FilesCmd =
    "xv -name \"Kavex: Help: Files\" kavexfileC.ps -acrop -gsres 100 -ge +30+40 -raw -im -ig +2000+100";
// The output windows: their names, and the commands that open them.
inline const Text XTpeName = "Kavex: Comands pending";
inline const Text XTprName = "Kavex: Commands processed";
inline const Text XTNuName = "Kavex: Log";
inline const Text XTpeCmd = "xterm -name \"" + XTpeName + "\" -geometry 46x8+740+388 -sb ";
inline const Text XTprCmd = "xterm -name \"" + XTprName + "\" -geometry 46x12+740+206 -sb ";
inline const Text XTNuCmd = "xterm -name \"" + XTNuName + "\" -geometry 17x31+609+206 -sb ";
inline constexpr char EOL = '\n';

// Page footers: TxtSkel1, one title, TxtSkel2, back to back (one line).
inline const Text TxtSkel1 = "1043 978 moveto gsRot270 [";
inline const Text TxtSkel2 = "][FSm][Fhb][[0 0]] lShow gr\n";
inline const Text TxtRawData = "(           Raw Data)";
inline const Text TxtAnalysed = "(        Analysed Data)";
inline const Text TxtRDmEC = "(       Data - Empty Cell)";
inline const Text TxtDetEff = "(      Detector Efficiency)";
inline const Text TxtFitW = "(             Water Fit)";
inline Text footer(const Text& title) { return TxtSkel1 + title + TxtSkel2; }

// The queue of command lines.
struct CmdQueue {
    Text CmdText;       // the text taken in this pass
    Text LinesPending;  // queued lines, one line feed between two; the front runs next
    std::size_t Taken = 0;  // how much of LinesPending's front was taken off already (queued() is the rest)
    Text CurrentLine;   // the line being run; emptied at the top of every pass
    int Immed = 0;      // front lines of this pass not yet taken
};

// Where a handler sends the loop next.
enum class Next {
    Choice,      // back to the choice step
    TextEntry,   // a new pass that takes CmdText as its first input (dofile)
    Lookup,      // the lookup again with Cmd and Arg as they are now (help)
    EndPass,     // the pass is over (show, analyse and their steps)
    Quit,        // out of the loop
};

struct Kavex;
using Handler = Next (*)(Kavex&, const Text& Arg);

// The search texts of the queue rule (the handlers are in the command table,
// control/cmdtable.h) and the line being dispatched.
struct CmdDispatch {
    Text Immediate;  // "ON OFF SET ... FLUSH " (each word followed by one blank)
    Text Cmds;       // the table's command words, each followed by one blank
    Text Cmd, Arg;   // the command word and argument of the line being run
};

// The run list of show and analyse.
struct NumorQueue {
    std::vector<long> Numors;                 // show: runs still to show; analyse: the pairs' runs
    std::vector<std::array<long, 2>> NumorsA;  // analyse: transmission, scattering
    Text VPath, NumorT, Existance;
    bool Showing = false, Analysing = false, Waiting = false;
    bool ShowPrinting = false, AnalysePrinting = false;
    long NotShownSaid = -1;  // the run whose "Not shown" line is in the log window, while it is tried again
};

// The output windows, written only (fd -1 when a window could not be opened).
struct OutWindows {
    OutWindow FdCpet;  // commands pending
    OutWindow FdCprt;  // commands processed
    OutWindow FdCNut;  // log
};

struct CmdLoop {
    CmdQueue Queue;
    CmdSources Sources;
    CmdDispatch Dispatch;
    NumorQueue Runs;
    OutWindows Windows;
    LogFile Log;        // log.txt: whether its last append failed
    TextCursor Cursor;  // LINEOFFSET and WORDOFFSET of the interpreter
    // Process numbers of the title viewer and the sources, as last looked up.
    Num TiProcN, HwProcN, CwProcN, CkProcN;
};

}  // namespace kx
