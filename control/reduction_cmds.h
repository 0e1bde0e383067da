// The reduction commands of the command table: thin handlers that take their
// inputs from the parameter table, call the reduction and store the results.
#pragma once

#include "control/state.h"

namespace kx {

void cmd_clearwater(Kavex& k, const Text& Arg);
void cmd_normalise(Kavex& k, const Text& Arg);
void cmd_background(Kavex& k, const Text& Arg);
void cmd_getpeak(Kavex& k, const Text& Arg);
void cmd_saveecs(Kavex& k, const Text& Arg);
void cmd_subecs(Kavex& k, const Text& Arg);
void cmd_deteff(Kavex& k, const Text& Arg);
void cmd_fitwater(Kavex& k, const Text& Arg);
void cmd_attqmask(Kavex& k, const Text& Arg);
void cmd_makemask(Kavex& k, const Text& Arg);
void cmd_getmaps(Kavex& k, const Text& Arg);

}  // namespace kx
