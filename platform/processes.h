// Child programs: shell commands waited for (their status, what they wrote on
// standard error), pipes through a command, the spawn they all start with,
// and the program's sleep and clock.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include "util/array.h"

namespace kx {

int shell(const Text& cmd);                       // wait status; trailing "&" runs in background
// As shell, and err gets what the command wrote to its standard error, its
// line feeds at the end removed (all of it still reaches ours). Waits for
// everything that holds that standard error open, so not for commands that
// end in "&".
int shellerr(const Text& cmd, Text& err);
// The first and the last line of such a text that hold anything; empty when none does.
Text firstline(const Text& err);
Text lastline(const Text& err);
// Why a command failed, as the user reads it: said, the line it wrote on
// standard error, when that holds anything; else from its wait status,
// "PROGRAM ended with status N", "PROGRAM ended by signal N", "PROGRAM could
// not be started" (-1) or "PROGRAM ended with wait status N".
Text failedstatus(const Text& program, int status, const Text& said = Text());
// A command's status as a number the user reads: its exit status when it
// exited, else the wait status.
int exitcode(int status);
Text pipe(const Text& cmd, const Text& in);       // in on stdin, stdout back
double sleep(double seconds);
double clock();

// Starts /bin/sh -c cmd with posix_spawn (never fork: kavex's pages would
// all take copy-on-write faults after it), with the file actions given (or
// none), SIGINT and SIGQUIT at their defaults unless we ignore them, as
// system() gives them. What is
// buffered for standard output and error goes out first. The child, or -1
// with errno. Every descriptor of ours closes on exec unless actions say otherwise.
pid_t spawnshell(const Text& cmd, const posix_spawn_file_actions_t* actions);
// The text as one word of the shell: in single quotes, each quote in it
// written as '\'' (so no character of it is read as shell syntax).
Text shellword(const Text& s);

}  // namespace kx
