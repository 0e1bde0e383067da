// The shared state of kavex: made by main, passed by reference to whatever
// needs it, freed when main ends.
#pragma once

#include <optional>

#include "control/cmdloop.h"
#include "pages/graph.h"
#include "pages/mappic.h"
#include "pages/pstext.h"
#include "pages/xvstate.h"
#include "params/vartbl.h"
#include "world/world.h"
#include "reduce/refstate.h"
#include "runfile/runfile.h"
#include "util/instr.h"

namespace kx {

struct Kavex {
    explicit Kavex(const World& world) : W(world) {}

    int V = 0;          // verbosity, from the setting Verbose at the top of every pass
    std::optional<Text> VerboseRead;  // the words of Verbose that V was last read from
    VarTbl Tbl;         // the parameter table
    InstrSetup Setup;   // Path, BGPath, PixelSize
    XvState Xv;         // page viewers and pacing
    CurrentRun Run;     // the run in work
    CmdLoop Loop;       // the command interpreter
    PsGrState Gr;       // the graph frame of the last I(q) page (its curve is drawn in it)
    RefSets Refs;       // empty-cell maps, water references and masks of both detector positions
    EffState Eff;       // detector efficiency and the water-run sums
    PsPage Pg;          // the I(q) page text while the water commands extend it
    MapPicBuffers Pic;  // the map page's buffers, kept from run to run
    const World& W;     // the outside world: main's real one, or a test's
};

// The installation's data directories, fixed when the program was built.
InstrSetup instrsetup();

// What a start does before it reads anything of the working directory: a set
// of reference maps a killed session was renaming is finished, then the
// temporaries an ended session left (which that set needs until then) are
// removed, each said on standard output; all through env.
void finishleftovers(const World& env);

// The command interpreter: the start sequence, then the loop until quit.
// CmdTbl is the text of the command file, the input of the first pass.
void kavex(Kavex& k, const Text& CmdTbl);
// The loop's part of the start sequence: the defaults, the command table and
// the loop's start state, with CmdTbl as the first pass's input.
void startloop(Kavex& k, const Text& CmdTbl);

}  // namespace kx
