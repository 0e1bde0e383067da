// The text of shell commands and of their failures: a word quoted for the
// shell, whether a command runs on in the background, the lines of what it
// wrote on standard error, and its failure as the user reads it.
#pragma once

#include "util/array.h"

namespace kx {

// The text as one word of the shell: in single quotes, each quote in it
// written as '\'' (so no character of it is read as shell syntax).
Text shellword(const Text& s);
// Whether a command ends in "&" (blanks after it aside): what it starts then
// runs on in the background, and only its shell is waited for.
bool background(const Text& cmd);
// The first and the last line of a command's standard error that hold
// anything; empty when none does.
Text firstline(const Text& err);
Text lastline(const Text& err);
// Why a command failed, as the user reads it: said, the line it wrote on
// standard error, when that holds anything; else from its wait status,
// "PROGRAM ended with status N", "PROGRAM ended by signal N", "PROGRAM could
// not be started" (-1) or "PROGRAM ended with wait status N".
Text failedstatus(const Text& program, int status, const Text& said = Text());

}  // namespace kx
