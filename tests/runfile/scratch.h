// A scratch working directory for one test, holding the installation's
// parameter-page files; the test runs inside it and it is removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kxtest {

// Reads the whole file as bytes. A file that cannot be opened yields an empty string.
inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates and writes the file in binary mode, so line ends are written unchanged.
inline void spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class Scratch : public ::testing::Test {
protected:
    std::filesystem::path old, dir;

    void SetUp() override {
        old = std::filesystem::current_path();
        // mkdtemp fills in the XXXXXX in place, so it needs the string's writable buffer. A null
        // return fails SetUp.
        std::string tmpl = (std::filesystem::temp_directory_path() / "kxrunXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        for (const char* f : {"paramtbl.qtf", "z38ed.ref", "psescape.sed"})
            std::filesystem::copy_file(std::filesystem::path(KX_SOURCE_DIR) / "installation/work" / f,
                                       dir / f);
        std::filesystem::create_directory(dir / "raw");
        // The directory is changed last, so the test's relative paths resolve inside it.
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        // The old directory is restored before removing dir, so the process never sits in a
        // deleted directory.
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
};

}  // namespace kxtest
