// Common facilities: whole files, descriptors, shell commands, sleep and clock.
#pragma once

#include <sys/types.h>

#include <vector>

#include "util/array.h"

namespace kx {

Text readfile(const Text& name);                  // missing: empty text and a notice on stderr
Text readfile(int fd);                            // what the descriptor holds; left open

// How putfile puts a text under a name.
enum class Put {
    Truncate,  // in place, created or truncated; on failure what was written goes (no part is left)
    Append,    // at the end, created when missing; on failure the file is cut back to its old end
    Replace,   // to a temporary file in the same folder, renamed over the name once all of it is
               // written: a crash or a failure leaves the old file or the new one, never a part
    ReplaceSynced,  // as Replace, the temporary file flushed to the disk (fsync) before the rename
};
// Every write of a file by name goes through putfile. An empty name writes to
// standard output. Replace keeps the permissions of the file it replaces,
// writes through a symbolic link to its target, and writes a name that is no
// regular file (a device) in place. 0, or the errno of the failure.
int putfile(const Text& name, const Text& text, Put how);
// Several files replaced as one set: every one is written to its temporary
// file before any is renamed, so that a failure replaces none of them.
// 0, or the errno of the failure, with failed the index of its file.
struct NamedText {
    Text name, text;
};
int putfiles(const std::vector<NamedText>& files, Put how, std::size_t& failed);

int writefile(const Text& name, const Text& text);  // Put::Truncate; 1, or 0 with a notice on stderr
int reportput(const Text& name, int err);          // the notice of writefile: 1 when err is 0, else 0
int writefile(const Text& name, const CharMat& text);  // the rows back to back, nothing added
long writefile(int fd, const Text& text);         // one write; notices on failure/short write
int appendfile(const Text& name, const Text& text);  // Put::Append; 1, or 0 with a notice on stderr
int openfile(const Text& mode, const Text& name); // -1 when it cannot be opened
int shell(const Text& cmd);                       // wait status; trailing "&" runs in background
// As shell, and err gets the last line the command wrote to its standard error
// (all of which still reaches ours). Waits for everything that holds that
// standard error open, so not for commands that end in "&".
int shellerr(const Text& cmd, Text& err);
Text pipe(const Text& cmd, const Text& in);       // in on stdin, stdout back
double sleep(double seconds);
double clock();

// fork, tried again every 10 ms while the system has no process to spare;
// what is buffered for standard output and error goes out first, so that the
// child does not write it a second time.
pid_t forkretry();
// The text as one word of the shell: in single quotes, each quote in it
// written as '\'' (so no character of it is read as shell syntax).
Text shellword(const Text& s);

// Descriptors 0, 1 and 2 are opened on /dev/null when closed at start, so no pipe lands there.
void ensurestdfds();

}  // namespace kx
