// Common facilities: whole files, descriptors, shell commands, sleep and clock.
#pragma once

#include "util/array.h"

namespace kx {

Text readfile(const Text& name);                  // missing: empty text and a notice on stderr
Text readfile(int fd);                            // what the descriptor holds; left open
int writefile(const Text& name, const Text& text);  // create/truncate; empty name: stdout
int writefile(const Text& name, const CharMat& text);  // the rows back to back, nothing added
long writefile(int fd, const Text& text);         // one write; notices on failure/short write
int appendfile(const Text& name, const Text& text);
int openfile(const Text& mode, const Text& name); // -1 when it cannot be opened
int shell(const Text& cmd);                       // wait status; trailing "&" runs in background
Text pipe(const Text& cmd, const Text& in);       // in on stdin, stdout back
double sleep(double seconds);
double clock();

// Descriptors 0, 1 and 2 are opened on /dev/null when closed at start, so no pipe lands there.
void ensurestdfds();

}  // namespace kx
