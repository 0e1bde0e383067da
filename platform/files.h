// Files by name and by descriptor: whole reads, piece readers, single writes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "util/array.h"
#include "util/instr.h"
#include "world/filekinds.h"
#include "world/writenotice.h"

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

// What a name is (world/filekinds.h), as stat sees it (follow) or lstat.
FileInfo look(const Text& path, bool follow);
FileInfo infoof(const struct stat& st);  // what an fstat or lstat gave
// What a name in an open folder is, never through a link (an empty name: the
// folder itself), with the mount it is on where the system tells it: 0, or
// the errno.
int lookat(int folder, const Text& name, FileInfo& what);
// A folder opened by name for reading, its links followed, with what it is
// (lookat): 0, or the errno.
int openfolder(const Text& path, Descriptor& folder, FileInfo& what);
// The names an open folder holds, "." and ".." left out, as the system gives
// them: 0, or the errno of a listing that failed (names then holds none).
int listfolder(int folder, std::vector<Text>& names);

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

// A text put in place under a name (world/filekinds.h Put); an empty name
// writes to standard output. The text is only looked at, never copied (a
// page may be megabytes). 0, or the errno of the failure. A file replaced
// whole is made of replacing, puttemp and a rename (wholefiles/sets.h).
int putfile(const Text& name, std::string_view text, Put how);

int writefile(const Text& name, const Text& text);  // Put::Truncate; 1, or 0 with a notice on stderr (reportput)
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
// A name in an open folder removed: a file or a link, never a folder
// (removeat); an empty folder (removedirat).
int removeat(int folder, const Text& name);
int removedirat(int folder, const Text& name);

// The locks of our temporaries (world/filekinds.h FolderLockWait says how
// they tell a live session's from an ended one's). flock op (LOCK_SH or
// LOCK_EX) taken on fd, tried for at most seconds: 0, EWOULDBLOCK when it
// was held by another all that time, or the errno of a lock that cannot be
// taken there.
int lockwithin(int fd, int op, double seconds);
// A name in an open folder opened without following a link (as a folder
// when isfolder), never blocking nor as our terminal, and locked (LOCK_EX,
// not waiting); a file we may not read is opened for writing, never
// truncated, and so is one whose file system takes a lock as a write lock
// (NFS). held gets it, what what it is (lookat). 0, EWOULDBLOCK when another
// holds the lock, or the errno of the opening or of the lock.
int locktemp(int folder, const Text& name, bool isfolder, Descriptor& held, FileInfo& what);

// A new folder named as tmpl with its last six characters (XXXXXX) filled in,
// for us alone, made in tmpl's folder through a descriptor of it and locked
// (made.self) with no moment between. A failure leaves no folder.
int maketempdir(const Text& tmpl, TempFolder& made);
// A folder's entries flushed to the disk. A file system that cannot flush
// a folder (EINVAL) has nothing more to give.
int syncfolder(const Text& folder);
// text written whole to a new temporary file for target, beside it and named
// as ours for it (util/tempname.h), with the permissions mode (none: read
// and write for us alone), flushed to the disk when synced. temp gets its
// name, held its descriptor, which locks it till it goes (keep it until the
// temporary is renamed or removed); a failure leaves no file.
int puttemp(const Text& target, std::string_view text, std::optional<mode_t> mode, bool synced, Text& temp,
            Descriptor& held);

// Where a replace of name writes (world/filekinds.h Replacing). A folder is
// refused (EISDIR), and so is a file we may not write. 0, or the errno.
int replacing(const Text& name, Replacing& out);

// The folder above an open folder (".."), opened as a path only (O_PATH),
// with what it is (lookat): 0, or the errno.
int openup(int folder, Descriptor& above, FileInfo& what);
// path with its links followed and "." and ".." resolved (realpath): 0, or the errno.
int resolvepath(const Text& path, Text& real);

// A descriptor of ours (world/filekinds.h) that closes fd when it goes.
Descriptor closing(int fd);

}  // namespace kx
