// The item commands: each builds one table line from other items and gives it to tbl.
#pragma once

#include <functional>

#include "params/vartbl.h"

namespace kx {

void copy(VarTbl& t, int V, const Text& arg);      // copy OLD NEW
void eval(VarTbl& t, int V, const Text& arg);      // eval A OP B RES
void index(VarTbl& t, int V, const Text& arg);     // index V I NEW
// pipe SRC DST COMMAND: the command run by run (the command and its standard
// input given, its output back).
void pipeitem(VarTbl& t, int V, const Text& arg, const std::function<Text(const Text&, const Text&)>& run);

}  // namespace kx
