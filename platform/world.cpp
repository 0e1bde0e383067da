// The real outside world: the facilities of platform/files, platform/processes
// and platform/proc.
#include "platform/world.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/proc.h"
#include "platform/processes.h"
#include "platform/stop.h"
#include "util/text.h"

namespace kx {

// Each member is a lambda that forwards to the kx free function of the same facility; readname,
// check, hold and readown do extra work, shown below.
World::World()
    : clock([] { return kx::clock(); }),
      sleep([](double s) { kx::sleep(s); }),
      shell([](const Text& c) { return kx::shell(c); }),
      shellerr([](const Text& c, Text& err) { return kx::shellerr(c, err); }),
      pipe([](const Text& c, const Text& in) { return kx::pipe(c, in); }),
      putfile([](const Text& name, const Text& text, Put how) { return kx::putfile(name, text, how); }),
      readfd([](int fd) { return kx::readfile(fd); }),
      getprocn([](const Text& c) { return kx::getprocn(c); }),
      killproc([](const Num& n) { kx::killproc(n); }),
      stopping([] { return kx::stopsignal() != 0; }),
      readname([](const Text& name, Text& refused) {
          Text t = kx::readfile(name, refused);
          // readfile leaves refused empty for a missing file; the caller must tell it from an empty one.
          struct stat st;
          // readfile leaves refused empty both for a missing file and for an empty one, so an
          // empty result is checked with stat; only ENOENT or ENOTDIR marks it NoSuchFile. An
          // empty name is never passed to stat, and an existing empty file keeps refused empty.
          if (refused.empty() && t.empty() && !name.empty() && ::stat(name.c_str(), &st) != 0 &&
              (errno == ENOENT || errno == ENOTDIR))
              refused = NoSuchFile;
          return t;
      }),
      openread([](const Text& name, Text& refused) { return kx::openpieces(name, refused); }),
      putpieces([](const Text& name, const std::function<std::string_view()>& next) {
          return kx::putpieces(name, next);
      }),
      look([](const Text& path, bool follow) { return kx::look(path, follow); }),
      readable([](const Text& path) { return kx::readable(path); }),
      rename([](const Text& from, const Text& to) { return kx::renamefile(from, to); }),
      remove([](const Text& path) { return kx::removefile(path); }),
      removeat([](int folder, const Text& name) { return kx::removeat(folder, name); }),
      removedirat([](int folder, const Text& name) { return kx::removedirat(folder, name); }),
      tempdir([](const Text& tmpl, TempFolder& made) { return kx::maketempdir(tmpl, made); }),
      syncfolder([](const Text& folder) { return kx::syncfolder(folder); }),
      puttemp([](const Text& target, std::string_view text, std::optional<mode_t> mode, bool synced, Text& temp,
                 Descriptor& held) { return kx::puttemp(target, text, mode, synced, temp, held); }),
      check([](const Text& path, FileInfo& what) {
          struct stat st{};
          // lstat describes a symbolic link itself, not its target; on failure the errno is
          // returned and what is left as it was.
          if (::lstat(path.c_str(), &st) != 0) return errno;
          what = infoof(st);
          return 0;
      }),
      hold([](const Text& path, Descriptor& held, FileInfo& what) {
          // O_PATH with O_NOFOLLOW holds the path itself without opening it for reading, and
          // refuses to follow a final symbolic link; O_CLOEXEC keeps the descriptor from programs
          // started later.
          held = Descriptor(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
          struct stat st{};
          if (held.fd() < 0 || ::fstat(held.fd(), &st) != 0) {
              // errno is saved before reset, which can close a descriptor and change errno.
              const int err = errno;
              held.reset();
              return err;
          }
          what = infoof(st);
          return 0;
      }),
      readown([](const Text& name, std::size_t most, Text& refused, FileInfo& opened) {
          ReadHow how;
          how.follow = false;
          how.most = most;
          how.settle = false;
          how.saymissing = false;
          // opened is cleared first, so a kind of None after the read means nothing was opened;
          // with saymissing off, that case is reported only through refused as NoSuchFile.
          opened = FileInfo{};
          Text t = kx::readfile(name, refused, how, &opened);
          if (refused.empty() && opened.kind == FileInfo::Kind::None) refused = NoSuchFile;
          return t;
      }) {}

Text readfile(const World& env, const Text& name) {
    Text refused;
    Text t = env.readname(name, refused);
    // A missing file is passed over in silence; every other refusal is said on standard error, and
    // the text is returned either way.
    if (!refused.empty() && refused != NoSuchFile)
        std::fprintf(stderr, "\nread: %s %s\n", name.c_str(), refused.c_str());
    return t;
}

CharMat readlines(const Text& file, const World& env) { return vecmat('\n', readfile(env, file), ' '); }

int writefile(const World& env, const Text& name, const Text& text) {
    // Put::Truncate replaces the whole file; the result is what reportput makes of the outcome for
    // name.
    return reportput(name, env.putfile(name, text, Put::Truncate));
}

}  // namespace kx
