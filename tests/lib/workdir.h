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

}  // namespace kxtest
