// Scratch working directories for tests: a fresh folder, the installation's
// working-directory files copied in, or a whole kavex session laid out by
// scripts/mkworkdir.sh with quiet command sources. Needs KX_SOURCE_DIR.
#pragma once

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "lib/shell.h"

namespace kxtest {

namespace fs = std::filesystem;

// Removes a test's folder, never throwing: stand-ins that a killed kavex left,
// or an X server told to end, may still write there as they end, so the
// removal is tried again until nothing is left (for about 10 s at most).
inline void removetree(const fs::path& dir) {
    for (int i = 0; i < 200; ++i) {
        std::error_code ec;
        fs::remove_all(dir, ec);
        if (!ec || !fs::exists(dir, ec)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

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
    const std::string cmd = "sh " + shq(std::string(KX_SOURCE_DIR) + "/scripts/mkworkdir.sh") + " " + shq(dir.string());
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

// Shell lines that start an X server of the script's own through the shared
// helper (tests/lib/xdisplay.sh: Xvfb's messages kept in DIR/xvfb.log, one
// more try on a fresh display, the reason on standard error and the script
// ended within about two minutes when neither comes up) and export its DISPLAY.
inline std::string xdisplaylines(const fs::path& dir, const std::string& screen = "1600x1200x24") {
    return "tmp=" + shq(dir.string()) + "\n"
           ". " + shq(std::string(KX_SOURCE_DIR) + "/tests/lib/xdisplay.sh") + "\n"
           "startxvfb " + screen + "\n";
}

// The lines of a session's driver script that start an X server of its own,
// wait for its display and go to work/, with bin/ and then bindir first on
// PATH.
inline std::string xdriverlines(const fs::path& dir, const std::string& bindir) {
    const std::string S = dir.string();
    return xdisplaylines(dir) +
           "export PATH=" + shq(S + "/bin:" + bindir + ":") + "\"$PATH\"\n"
           "cd " + shq(S + "/work") + "\n";
}

// An X display for the test program itself, from the same helper: DISPLAY is
// set while it lives, and its server ended with it. ok() is false when no
// display came up; why() then says why.
class XDisplay {
public:
    explicit XDisplay(const std::string& screen = "1280x1024x24") : dir_(scratchdir("kxxvfb")) {
        const std::string D = dir_.string();
        std::ofstream(dir_ / "start.sh") << xdisplaylines(dir_, screen)
                                         << "echo $xvfb >\"$tmp/xvfb.pid\"\necho $DISPLAY >\"$tmp/display.name\"\n";
        const std::string cmd = "sh " + shq(D + "/start.sh") + " 2>" + shq(D + "/why");
        if (std::system(cmd.c_str()) == 0) {
            std::ifstream name(dir_ / "display.name"), pid(dir_ / "xvfb.pid");
            std::getline(name, display_);
            pid >> pid_;
        }
        if (!display_.empty()) setenv("DISPLAY", display_.c_str(), 1);
    }
    ~XDisplay() {
        if (pid_ > 0) kill(pid_, SIGTERM);
        removetree(dir_);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    bool ok() const { return !display_.empty(); }
    std::string why() const {
        std::ifstream in(dir_ / "why");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    fs::path dir_;
    std::string display_;
    long pid_ = 0;
};

}  // namespace kxtest
