// The failing world that every world starts from, and what is read and
// written through a world.
#include "world/world.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "util/text.h"

namespace kx {

namespace {

// Throws std::system_error carrying ENOSYS and the message "World: " followed by step, for the
// steps whose return type has no room to report a failure.
[[noreturn]] void notgiven(const char* step) {
    throw std::system_error(std::error_code(ENOSYS, std::generic_category()), std::string("World: ") + step);
}

}  // namespace

World failingworld() {
    World w;
    // The text of ENOSYS is made once and captured by value into shellerr, readname, openread and
    // readown, so each of their refusals carries this same reason.
    const Text why = std::strerror(ENOSYS);
    // No return statement is needed: notgiven is [[noreturn]], so the lambda can declare a double
    // result and still compile.
    w.clock = []() -> double { notgiven("clock"); };
    w.sleep = [](double) { notgiven("sleep"); };
    w.shell = [](const Text&) { return -1; };
    // The comma operator sets err first, then yields -1 as the status.
    w.shellerr = [why](const Text&, Text& err) { return err = why, -1; };
    w.pipe = [](const Text&, const Text&) { return Text(); };
    w.putfile = [](const Text&, const Text&, Put) { return ENOSYS; };
    w.readfd = [](int) { return Text(); };
    // An empty lookup is still built with element kind Int, so callers receive a typed,
    // zero-length Num rather than an unset one.
    w.getprocn = [](const Text&) { return Num::vector(std::vector<double>{}, Elt::Int); };
    w.killproc = [](const Num&) { notgiven("killproc"); };
    w.stopping = []() -> bool { notgiven("stopping"); };
    w.readname = [why](const Text&, Text& refused) { return refused = why, Text(); };
    w.openread = [why](const Text&, Text& refused) { return refused = why, PieceReader{}; };
    w.putpieces = [](const Text&, const std::function<std::string_view()>&) { return ENOSYS; };
    w.look = [](const Text&, bool) { return FileInfo{}; };
    w.readable = [](const Text&) { return false; };
    w.rename = [](const Text&, const Text&) { return ENOSYS; };
    w.remove = [](const Text&) { return ENOSYS; };
    w.removeat = [](int, const Text&) { return ENOSYS; };
    w.removedirat = [](int, const Text&) { return ENOSYS; };
    w.tempdir = [](const Text&, TempFolder&) { return ENOSYS; };
    w.syncfolder = [](const Text&) { return ENOSYS; };
    w.puttemp = [](const Text&, std::string_view, std::optional<mode_t>, bool, Text&, Descriptor&) { return ENOSYS; };
    w.check = [](const Text&, FileInfo&) { return ENOSYS; };
    w.checkat = [](int, const Text&, FileInfo&) { return ENOSYS; };
    w.openfolder = [](const Text&, Descriptor&, FileInfo&) { return ENOSYS; };
    w.list = [](int, std::vector<Text>&) { return ENOSYS; };
    w.hold = [](const Text&, Descriptor&, FileInfo&) { return ENOSYS; };
    // opened is reset first, so a caller never sees a FileInfo left over from an earlier read.
    w.readown = [why](const Text&, std::size_t, Text& refused, FileInfo& opened) {
        opened = FileInfo{};
        return refused = why, Text();
    };
    w.replacing = [](const Text&, Replacing&) { return ENOSYS; };
    w.openup = [](int, Descriptor&, FileInfo&) { return ENOSYS; };
    w.resolve = [](const Text&, Text&) { return ENOSYS; };
    w.locktemp = [](int, const Text&, bool, Descriptor&, FileInfo&) { return ENOSYS; };
    w.lockfolder = [](int, double) { return ENOSYS; };
    w.user = []() -> uid_t { notgiven("user"); };
    return w;
}

Text readfile(const World& env, const Text& name) {
    Text refused;
    Text t = env.readname(name, refused);
    // A missing file stays silent and reads as empty; other refusals print a notice, e.g. "is a
    // folder" gives "read: NAME is a folder".
    if (!refused.empty() && refused != NoSuchFile)
        std::fprintf(stderr, "\nread: %s %s\n", name.c_str(), refused.c_str());
    return t;
}

CharMat readlines(const Text& file, const World& env) { return vecmat('\n', readfile(env, file), ' '); }

int reportput(const Text& name, int err) {
    // Zero means the write succeeded, so nothing is printed.
    if (!err) return 1;
    std::fprintf(stderr, "\nwrite: can't write %s: %s\n", name.c_str(), std::strerror(err));
    return 0;
}

int writefile(const World& env, const Text& name, const Text& text) {
    // Any nonzero errno from putfile becomes the notice and 0; under failingworld every write
    // yields ENOSYS this way.
    return reportput(name, env.putfile(name, text, Put::Truncate));
}

}  // namespace kx
