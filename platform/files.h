// Files by name and by descriptor: whole reads, piece readers, single writes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/filekinds.h"
#include "util/array.h"
#include "util/instr.h"

namespace kx {

// The whole of a regular file, at most MaxFileBytes. A missing file gives an
// empty text and the notice "read: can't find"; a name that is a folder, a
// FIFO, a device, a loop of symbolic links, a file without read permission or
// one larger than the bound gives an empty text and a notice naming the path
// and the reason. Opened without blocking, so that a FIFO cannot hold it up.
Text readfile(const Text& name);
// The same; a file that is there but refused is not reported: refused gets the
// reason ("is a folder", ...), to follow the path in the caller's own message.
// refused is empty when the file was read or is missing.
Text readfile(const Text& name, Text& refused);
Text readfile(int fd);                            // what the descriptor holds; left open

// What a name is (platform/filekinds.h), as stat sees it (follow) or lstat.
FileInfo look(const Text& path, bool follow);
FileInfo infoof(const struct stat& st);  // what an fstat or lstat gave

// How a file is read by name: readfile's checks, its bound and its pause,
// or as a caller asks.
struct ReadHow {
    bool follow = true;               // through a final symbolic link; else such a link is refused
    std::size_t most = MaxFileBytes;  // the most bytes it may hold
    bool settle = true;               // the short pause that lets an outside writer finish
    bool saymissing = true;           // a missing file gets readfile's notice
};
// readfile(name, refused) read as how says; opened gets what the file read was.
Text readfile(const Text& name, Text& refused, const ReadHow& how, FileInfo* opened = nullptr);

// All of text to an open descriptor, however many writes it takes; 0 or the errno of the failure.
int writeall(int fd, std::string_view text);

// A short pause (10 ms): lets an outside program that has just written a file
// finish, or the system free what a child needs before one is tried again.
void pause10ms();

// Every write of a file by name goes through putfile. An empty name writes to
// standard output. Replace keeps the permissions of the file it replaces,
// writes through a symbolic link to its target, and writes a name that is no
// regular file (a device) in place. The text is only looked at, never
// copied (a page may be megabytes). 0, or the errno of the failure.
int putfile(const Text& name, std::string_view text, Put how);

int writefile(const Text& name, const Text& text);  // Put::Truncate; 1, or 0 with a notice on stderr
int reportput(const Text& name, int err);          // the notice of writefile: 1 when err is 0, else 0
int writefile(const Text& name, const CharMat& text);  // the rows back to back, nothing added
long writefile(int fd, const Text& text);         // one write; notices on failure/short write
int appendfile(const Text& name, const Text& text);  // Put::Append; 1, or 0 with a notice on stderr

// Descriptors 0, 1 and 2 are opened on /dev/null when closed at start, so no pipe lands there.
void ensurestdfds();

// Opens a file by name for reading in pieces, with the checks and the pause of
// readfile; what readfile would refuse or not find gives a reader that is not
// open, with the reason in refused (empty for a missing file, after its notice).
PieceReader openpieces(const Text& name, Text& refused);

// A file written in place from the pieces that next gives, until it gives an
// empty one; as Put::Truncate (an empty name: standard output), a failure
// leaves no part of the file. 0, or the errno of the failure.
int putpieces(const Text& name, const std::function<std::string_view()>& next);

// Whether a file by name could be opened for reading (it is there, and we may read it).
bool readable(const Text& path);

// The single steps of a file by name that the World gives. 0, or the errno of the failure.
int renamefile(const Text& from, const Text& to);
int removefile(const Text& path);    // a file or a link, never a folder
int removefolder(const Text& path);  // a folder and all it holds (or a file)
// A new folder named as tmpl with its last six characters (XXXXXX) filled in: made.
int maketempdir(const Text& tmpl, Text& made);
// A folder's entries flushed to the disk. A file system that cannot flush
// a folder (EINVAL) has nothing more to give.
int syncfolder(const Text& folder);
// text written whole to a new temporary file for target, beside it and named
// as ours for it (util/tempname.h), with the permissions mode (none: those
// mkostemp gives, for us alone), flushed to the disk when synced. temp gets
// its name; a failure leaves no file.
int puttemp(const Text& target, std::string_view text, std::optional<mode_t> mode, bool synced, Text& temp);

// Where a replace of name writes: the file it names, through a symbolic link
// to its target (a dangling link is replaced itself), with the permissions of
// the file it replaces (a new one: read and write for all, less the creation
// mask); a name that is no regular file (a device) is written in place. A
// folder is refused (EISDIR), and so is a file we may not write. 0, or the errno.
struct Replacing {
    Text target;
    mode_t mode = 0;
    bool inplace = false;
};
int replacing(const Text& name, Replacing& out);

// The folder of a path: "." for a bare name, "/" for one right below the root.
Text folderof(const Text& path);

}  // namespace kx
