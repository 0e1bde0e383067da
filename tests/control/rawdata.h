// The raw-data directory of a process test's sessions: two small runs, 1001
// and 1002, in a scratch folder bound over the configured one for the rest of
// the test program (which runs in a mount namespace of its own).
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gen/genrun.h"

namespace kxtest {

inline void rawdata() {
    static bool done = false;
    if (done) return;
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "kxdataXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    for (long numor : {1001, 1002}) {
        kx::gen::RunSpec r;
        r.Numor = numor;
        r.Map = kx::gen::counts(kx::gen::gaussmap(32, 32, 0, 0, 2.5, 2000, 5));
        ASSERT_NE(kx::gen::writerun(tmpl, r), "");
    }
    fs::create_directories(KAVEX_PATH);
    ASSERT_EQ(mount(tmpl.c_str(), KAVEX_PATH, nullptr, MS_BIND, nullptr), 0);
    done = true;
}

}  // namespace kxtest
