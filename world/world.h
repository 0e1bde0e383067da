// The outside world of kavex: the clock, sleeps, shell commands and pipes,
// files read, put, renamed and removed by name, temporary files and folders
// and their locks, the looks at files and folders, the user we run as, the
// pipes of the command sources and the process lookup. Everything the command loop,
// its commands and the page viewers do to the world outside the program goes
// through one of these, so that a test can put a world of its own in (a
// clock that jumps, a shell that records or fails, a write or a rename that
// fails). The real one is made by makerealworld (platform/realworld.h),
// which only main (and the tests' and benchmarks' own helper) calls, once:
// every function that reaches outside is given it, none has a World of its
// own to fall back on, and a World cannot be made by default.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "util/array.h"
#include "world/filekinds.h"
#include "world/writenotice.h"

namespace kx {

struct World {
    std::function<double()> clock;                // seconds, as a real
    std::function<void(double seconds)> sleep;
    std::function<int(const Text& cmd)> shell;    // waited for; its wait status
    std::function<int(const Text& cmd, Text& err)> shellerr;  // as shell; err: what it wrote on stderr
    std::function<Text(const Text& cmd, const Text& in)> pipe;  // in on its stdin, its stdout back
    // In place (world/filekinds.h Put); an empty name: standard output. 0 or the errno.
    std::function<int(const Text& name, const Text& text, Put how)> putfile;
    std::function<Text(int fd)> readfd;           // what a source's pipe holds now; never waits
    std::function<Num(const Text& cmd)> getprocn;  // our processes found by their command line
    std::function<void(const Num& procn)> killproc;
    // A stop signal has come: the session is ending, so nothing is started
    // that would outlive it (a viewer, the title, a help picture).
    std::function<bool()> stopping;

    // Files read by name: the pages' pieces and inputs, the command files,
    // the flag of follow mode, a kept file read back.
    // The whole of a file (readfile's bound and refusals); refused gets why it
    // could not be read: NoSuchFile for a missing one (its notice on standard
    // error, as readfile gives it), "is a folder" and the like, an errno's text;
    // empty when it was read.
    std::function<Text(const Text& name, Text& refused)> readname;

    // A file by name opened for reading in pieces, with readfile's checks.
    std::function<PieceReader(const Text& name, Text& refused)> openread;
    // A file written in place from pieces until an empty one; 0 or the errno.
    std::function<int(const Text& name, const std::function<std::string_view()>& next)> putpieces;

    // What a name is (stat, or lstat when not follow); only looked at, never changed.
    std::function<FileInfo(const Text& path, bool follow)> look;
    // Whether a file by name could be opened for reading.
    std::function<bool(const Text& path)> readable;
    // The single steps of files by name; each gives 0 or the errno of its failure.
    std::function<int(const Text& from, const Text& to)> rename;
    std::function<int(const Text& path)> remove;     // a file or a link, never a folder
    // A name in an open folder (its descriptor) removed: a file or a link
    // (never a folder), or an empty folder.
    std::function<int(int folder, const Text& name)> removeat;
    std::function<int(int folder, const Text& name)> removedirat;
    // A new folder from a template ending in XXXXXX, locked while made holds
    // it (platform/files.h maketempdir).
    std::function<int(const Text& tmpl, TempFolder& made)> tempdir;
    std::function<int(const Text& folder)> syncfolder;  // its entries flushed to the disk
    // A text written whole to a new temporary file for target, locked while
    // held holds it (platform/files.h puttemp).
    std::function<int(const Text& target, std::string_view text, std::optional<mode_t> mode, bool synced,
                      Text& temp, Descriptor& held)>
        puttemp;
    // Where a replace of name writes (world/filekinds.h Replacing): 0, or the
    // errno (EISDIR for a folder; that of a file we may not write).
    std::function<int(const Text& name, Replacing& out)> replacing;

    // The checks and the read that a set's record of renames is finished
    // through, each a step of its own. What a name is, never through a link
    // (lstat): 0, or the errno (ENOENT: nothing there).
    std::function<int(const Text& path, FileInfo& what)> check;
    // The same look at a name in an open folder (its descriptor), with the
    // mount it is on, as the start's clean-up makes at each name it finds and
    // before each removal.
    std::function<int(int folder, const Text& name, FileInfo& what)> checkat;
    // A folder opened by name for reading, its links followed, with what it
    // is (as checkat): 0, or the errno (ENOENT: none there).
    std::function<int(const Text& path, Descriptor& folder, FileInfo& what)> openfolder;
    // The names an open folder (its descriptor) holds, "." and ".." left
    // out, in no order: 0, or the errno of a listing that failed (names then
    // holds none).
    std::function<int(int folder, std::vector<Text>& names)> list;
    // A file opened by name without following a link (O_PATH) and held, so
    // that its inode cannot pass to another file while it is, with what it
    // is (fstat): 0, or the errno.
    std::function<int(const Text& path, Descriptor& held, FileInfo& what)> hold;
    // A small file of ours read whole: never through a link, at most most
    // bytes, at once and without a notice. refused gets why it could not be
    // read (NoSuchFile when it is not there), empty when it was; opened what
    // was read.
    std::function<Text(const Text& name, std::size_t most, Text& refused, FileInfo& opened)> readown;

    // The looks and locks of the start's clean-up. The folder above an open
    // folder (its ".."), opened without being read (O_PATH), with what it is
    // (as checkat): 0, or the errno.
    std::function<int(int folder, Descriptor& above, FileInfo& what)> openup;
    // A path with its links followed and its "." and ".." resolved (realpath): 0, or the errno.
    std::function<int(const Text& path, Text& real)> resolve;
    // A name in an open folder opened without following a link (as a
    // folder when isfolder) and locked as the maker of a temporary
    // locks it (flock LOCK_EX), not waiting: held keeps the lock, what gets
    // what was opened. 0; EWOULDBLOCK when another holds the lock; ENOLCK,
    // EOPNOTSUPP or EINVAL where the file system takes no locks; or the errno
    // of the opening.
    std::function<int(int folder, const Text& name, bool isfolder, Descriptor& held, FileInfo& what)> locktemp;
    // The exclusive lock of an open folder (flock LOCK_EX), held with its
    // descriptor, tried for at most seconds: 0; EWOULDBLOCK when another
    // held it all that time; as locktemp where locks are not taken there.
    std::function<int(int folder, double seconds)> lockfolder;
    // The user we run as (the effective user id), whose files ours are.
    std::function<uid_t()> user;

private:
    World() = default;  // steps unset: only failingworld starts from here
    friend World failingworld();
};

// A world whose every step fails as a step that cannot be done (ENOSYS): an
// errno step gives ENOSYS, a read is refused with its text, a command's
// status is -1 (not started), a pipe or a source gives nothing, a lookup
// finds nothing, a look sees nothing there and nothing is readable; a step
// that cannot say it failed (the clock, a sleep, a kill, the stop signal's
// look, the user) throws std::system_error with ENOSYS. What makes a world starts from
// it and sets every step it gives, so that one it leaves out fails where it
// is taken rather than doing something else.
World failingworld();

// What readname gives as the reason for a file that is not there.
inline const Text NoSuchFile = "no such file";

// A file read by name through a world; a refused one gets readfile's notice
// on standard error, a missing one reads as empty text.
Text readfile(const World& env, const Text& name);

// The lines of a file read through a world as a blank-padded matrix (a
// missing file: the readfile notice, one empty row).
CharMat readlines(const Text& file, const World& env);

// writefile through a world: Put::Truncate; 1, or 0 with the notice on stderr.
int writefile(const World& env, const Text& name, const Text& text);

}  // namespace kx
