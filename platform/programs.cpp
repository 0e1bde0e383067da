// Finding the outside programs: the installation's own programs live beside
// kavex (build/bin, or the bin folder of an installation), which need not be
// on the user's PATH; the shell commands kavex runs find them by name.
#include "platform/programs.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace kx {

namespace {

// The programs a session starts by name: the installation's own (beside
// kavex), then the system's ones that kavex calls itself.
const char* const kNeeded[] = {
    "kavexkey", "qtf2ps", "xv", "ckfile", "mkdirs", "buildpage", "lpacol",
    "xterm",    "sed",    "gzip", "stty",
};
// Those of them that only open windows: the keyboard window, the viewers, the terminal program.
bool onscreen(const Text& p) { return p == "kavexkey" || p == "xv" || p == "xterm"; }

bool executable(const Text& file) {
    struct stat st;
    return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0;
}

std::vector<Text> entries(const Text& path) {
    std::vector<Text> dirs;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = path.find(':', start);
        const Text dir = path.substr(start, colon == Text::npos ? Text::npos : colon - start);
        dirs.push_back(dir.empty() ? "." : dir);  // an empty entry is the current folder
        if (colon == Text::npos) break;
        start = colon + 1;
    }
    return dirs;
}

}  // namespace

Text ownfolder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? Text() : exe.parent_path().string();
}

Text withfolder(const Text& path, const Text& folder) {
    if (folder.empty()) return path;
    for (const Text& d : entries(path))
        if (d == folder) return path;
    return path.empty() ? folder : path + ":" + folder;
}

std::vector<Text> missingprograms(const Text& path, const std::vector<Text>& progs) {
    std::vector<Text> missing;
    const std::vector<Text> dirs = entries(path);
    for (const Text& p : progs) {
        bool found = false;
        for (const Text& d : dirs)
            if ((found = executable(d + "/" + p))) break;
        if (!found) missing.push_back(p);
    }
    return missing;
}

bool findprograms(bool display) {
    const char* env = std::getenv("PATH");
    Text path;
    if (env) {
        path = env;
    } else {
        // The shell's own default when PATH is unset.
        const std::size_t n = confstr(_CS_PATH, nullptr, 0);
        path.resize(n);
        if (n > 0) confstr(_CS_PATH, path.data(), n);
        path.resize(n > 0 ? n - 1 : 0);
    }
    const Text own = ownfolder();
    path = withfolder(path, own);
    setenv("PATH", path.c_str(), 1);

    std::vector<Text> needed;
    for (const char* p : kNeeded)
        if (display || !onscreen(p)) needed.push_back(p);
    const std::vector<Text> missing = missingprograms(path, needed);
    for (const Text& p : missing)
        std::printf(" ... kavex: program %s not found in kavex's folder %s or on PATH\n", p.c_str(),
                    own.c_str());
    if (!missing.empty())
        std::printf(" ... kavex: not started: install the missing programs (cmake --install puts kavex's "
                    "own beside it; xterm, sed, gzip and stty come from the system)\n");
    std::fflush(stdout);
    return missing.empty();
}

}  // namespace kx
