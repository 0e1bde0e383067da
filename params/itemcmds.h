// The item commands: each builds one table line from other items and gives it to tbl.
#pragma once

#include "params/vartbl.h"

namespace kx {

void copy(VarTbl& t, int V, const Text& arg);      // copy OLD NEW
void eval(VarTbl& t, int V, const Text& arg);      // eval A OP B RES
void index(VarTbl& t, int V, const Text& arg);     // index V I NEW
void pipeitem(VarTbl& t, int V, const Text& arg);  // pipe SRC DST COMMAND

}  // namespace kx
