// The command loop: input step, choice step, line step and lookup, run as an
// explicit step machine until quit.
#pragma once

#include "control/state.h"

namespace kx {

// The search texts of the queue rule: Immediate, and Cmds from the command table.
void setcmdtable(CmdDispatch& d);

// Runs passes until quit. The first pass takes k.Loop.Queue.CmdText as its input.
void cmdloop(Kavex& k);

// One switch of the scheduler: the setting read now, on when it reads "on"
// with its blanks removed and lower-cased (a missing item is off).
bool settingon(const Kavex& k, const Text& name);

}  // namespace kx
