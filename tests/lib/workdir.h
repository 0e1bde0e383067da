// Scratch working directories for tests: a fresh folder, the installation's
// working-directory files copied in, or a whole kavex session laid out by
// scripts/mkworkdir.sh with quiet command sources. Needs KX_SOURCE_DIR.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "lib/xdisplay.h"

namespace kxtest {

namespace fs = std::filesystem;

// A new empty folder /tmp/<prefix>XXXXXX.
inline fs::path scratchdir(const std::string& prefix) {
    std::string tmpl = "/tmp/" + prefix + "XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("no scratch directory");
    return tmpl;
}

// Copies the page templates, pieces and help pictures a working directory holds.
inline void copyinstallation(const fs::path& dir) {
    for (auto& e : fs::directory_iterator(fs::path(KX_SOURCE_DIR) / "installation/work"))
        if (e.is_regular_file()) fs::copy_file(e.path(), dir / e.path().filename());
}

// A session in a new scratch folder: work/ (the working directory), TclTk/ with
// two scripts that write nothing, and empty data/, refruns/ and bin/ folders.
inline fs::path kavexsession(const std::string& prefix) {
    const fs::path dir = scratchdir(prefix);
    const std::string cmd = "sh " + std::string(KX_SOURCE_DIR) + "/scripts/mkworkdir.sh " + dir.string();
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("mkworkdir.sh failed");
    for (const char* d : {"data", "refruns", "bin"}) fs::create_directories(dir / d);
    for (const char* s : {"kavex_help.wsh", "kavex_control.wsh"}) {
        const fs::path p = dir / "TclTk" / s;
        std::ofstream(p, std::ios::binary | std::ios::trunc) << "#!/bin/sh\nexec sleep 100000\n";
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    }
    return dir;
}

// The lines of a session's driver script that start an X server of its own,
// wait for its display and go to work/, with bin/ and then bindir first on
// PATH.
inline std::string xdriverlines(const fs::path& dir, const std::string& bindir) {
    const std::string S = dir.string();
    return "Xvfb -displayfd 3 -nolisten tcp -screen 0 1600x1200x24 3>'" + S + "/display' 2>'" + S +
           "/xvfb.log' &\n"
           "i=0; while [ ! -s '" + S + "/display' ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n"
           "export DISPLAY=:$(cat '" + S + "/display')\n"
           "export PATH='" + S + "/bin:" + bindir + ":'\"$PATH\"\n"
           "cd '" + S + "/work'\n";
}

}  // namespace kxtest
