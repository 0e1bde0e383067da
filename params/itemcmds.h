// The item commands: each builds one table line from other items and gives it to tbl.
#pragma once

#include "params/vartbl.h"

namespace kx {

// The line goes to tbl through env (its #include lines are read there); pipe
// runs its command through env.pipe.
void copy(VarTbl& t, int V, const Text& arg, const World& env);      // copy OLD NEW
void eval(VarTbl& t, int V, const Text& arg, const World& env);      // eval A OP B RES
void index(VarTbl& t, int V, const Text& arg, const World& env);     // index V I NEW
void pipeitem(VarTbl& t, int V, const Text& arg, const World& env);  // pipe SRC DST COMMAND

}  // namespace kx
