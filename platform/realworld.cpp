// The real outside world: the facilities of platform/files, platform/processes,
// platform/proc and platform/stop, each a step of the World.
#include "platform/realworld.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/proc.h"
#include "platform/processes.h"
#include "platform/stop.h"

namespace kx {

// Steps not assigned below keep what failingworld gives them; each one assigned here forwards to
// the platform facility of the same purpose, so the order of assignments does not matter.
World makerealworld() {
    World w = failingworld();
    w.clock = [] { return kx::clock(); };
    w.sleep = [](double s) { kx::sleep(s); };
    w.shell = [](const Text& c) { return kx::shell(c); };
    w.shellerr = [](const Text& c, Text& err) { return kx::shellerr(c, err); };
    w.pipe = [](const Text& c, const Text& in) { return kx::pipe(c, in); };
    w.putfile = [](const Text& name, const Text& text, Put how) { return kx::putfile(name, text, how); };
    w.readfd = [](int fd) { return kx::readfile(fd); };
    w.getprocn = [](const Text& c) { return kx::getprocn(c); };
    w.killproc = [](const Num& n) { kx::killproc(n); };
    // Only whether a stop signal has been recorded is reported; its number is not passed on.
    w.stopping = [] { return kx::stopsignal() != 0; };
    w.readname = [](const Text& name, Text& refused) {
        Text t = kx::readfile(name, refused);
        // readfile leaves refused empty for a missing file; the caller must tell it from an empty one.
        struct stat st;
        // This is checked only when readfile refused nothing and returned no text, so a present
        // empty file keeps refused empty because its stat succeeds. A path such as "file/x", whose
        // folder part is a plain file, fails with ENOTDIR and is reported missing too.
        if (refused.empty() && t.empty() && !name.empty() && ::stat(name.c_str(), &st) != 0 &&
            (errno == ENOENT || errno == ENOTDIR))
            refused = NoSuchFile;
        return t;
    };
    w.openread = [](const Text& name, Text& refused) { return kx::openpieces(name, refused); };
    w.putpieces = [](const Text& name, const std::function<std::string_view()>& next) {
        return kx::putpieces(name, next);
    };
    w.look = [](const Text& path, bool follow) { return kx::look(path, follow); };
    w.readable = [](const Text& path) { return kx::readable(path); };
    w.rename = [](const Text& from, const Text& to) { return kx::renamefile(from, to); };
    w.remove = [](const Text& path) { return kx::removefile(path); };
    w.removeat = [](int folder, const Text& name) { return kx::removeat(folder, name); };
    w.removedirat = [](int folder, const Text& name) { return kx::removedirat(folder, name); };
    w.tempdir = [](const Text& tmpl, TempFolder& made) { return kx::maketempdir(tmpl, made); };
    w.syncfolder = [](const Text& folder) { return kx::syncfolder(folder); };
    w.puttemp = [](const Text& target, std::string_view text, std::optional<mode_t> mode, bool synced, Text& temp,
                   Descriptor& held) { return kx::puttemp(target, text, mode, synced, temp, held); };
    w.check = [](const Text& path, FileInfo& what) {
        struct stat st{};
        // lstat describes a symbolic link itself rather than what it leads to; the result is errno
        // on failure and 0 on success.
        if (::lstat(path.c_str(), &st) != 0) return errno;
        what = infoof(st);
        return 0;
    };
    w.checkat = [](int folder, const Text& name, FileInfo& what) { return kx::lookat(folder, name, what); };
    w.openfolder = [](const Text& path, Descriptor& folder, FileInfo& what) {
        return kx::openfolder(path, folder, what);
    };
    w.list = [](int folder, std::vector<Text>& names) { return kx::listfolder(folder, names); };
    w.hold = [](const Text& path, Descriptor& held, FileInfo& what) {
        // The name is held without being opened for reading, and a symbolic link is held as the
        // link, so what is described is exactly the entry at path.
        held = closing(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st{};
        if (held.fd() < 0 || ::fstat(held.fd(), &st) != 0) {
            // errno is saved before reset, whose close could change it.
            const int err = errno;
            held.reset();
            return err;
        }
        what = infoof(st);
        return 0;
    };
    w.readown = [](const Text& name, std::size_t most, Text& refused, FileInfo& opened) {
        ReadHow how;
        how.follow = false;
        how.most = most;
        how.settle = false;
        how.saymissing = false;
        // opened is cleared first so that a kind still None after the read means nothing was
        // opened, which is reported as NoSuchFile when no other refusal was given.
        opened = FileInfo{};
        Text t = kx::readfile(name, refused, how, &opened);
        if (refused.empty() && opened.kind == FileInfo::Kind::None) refused = NoSuchFile;
        return t;
    };
    w.replacing = [](const Text& name, Replacing& out) { return kx::replacing(name, out); };
    w.openup = [](int folder, Descriptor& above, FileInfo& what) { return kx::openup(folder, above, what); };
    w.resolve = [](const Text& path, Text& real) { return kx::resolvepath(path, real); };
    w.locktemp = [](int folder, const Text& name, bool isfolder, Descriptor& held, FileInfo& what) {
        return kx::locktemp(folder, name, isfolder, held, what);
    };
    // The folder is locked exclusively, waiting at most the given number of seconds.
    w.lockfolder = [](int folder, double seconds) { return kx::lockwithin(folder, LOCK_EX, seconds); };
    // The effective uid is what notours and the other ownership checks compare file owners
    // against.
    w.user = [] { return ::geteuid(); };
    return w;
}

}  // namespace kx
