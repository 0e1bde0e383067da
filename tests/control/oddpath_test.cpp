// kavex built with a raw-data folder named "odd raw $(touch X)": a blank and a
// command substitution in a path that reaches the shell (ckfile in follow
// mode). Follow mode must find the runs there, and X must never be made.
// Runs in a PID namespace of its own (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <filesystem>

#include "analyse/pairscene.h"
#include "lib/kavexrun.h"

namespace fs = std::filesystem;

namespace {

TEST(OddPath, FollowModeFindsTheRunsAndNothingInTheNameRuns) {
    kxrun::Session s;
    const fs::path odd = KX_ODD_PATH;
    fs::remove_all(odd);
    fs::create_directories(odd);
    struct Clean {
        fs::path p;
        ~Clean() { fs::remove_all(p); }
    } clean{odd};
    for (long n : {8001L, 8002L}) ASSERT_NE(kx::gen::writerun(odd.string(), pairscene::sample(n)), "");
    // This build's kavex, first on the session's PATH; the keyboard sends QUIT
    // once both runs are in the log.
    fs::create_symlink(KX_ODD_KAVEX, s.dir / "bin" / "kavex");
    kxrun::spit(s.dir / "bin" / "kavexkey",
                "#!/bin/sh\nuntil grep -q 'Shown: 8002' log.txt 2>/dev/null; do sleep 0.2; done\n"
                "echo QUIT\nexec sleep 100000\n",
                true);
    const int status = s.run("set Log on\nset Follow on\nshow 8001\n");
    ASSERT_EQ(status, 0) << s.diag();
    EXPECT_EQ(s.log(), "Shown: 8001\nShown: 8002\n") << s.diag();
    // ckfile was asked about each run by its whole name, as one word.
    EXPECT_EQ(s.out().find("Not shown"), std::string::npos) << s.diag();
    for (const fs::path& where : {s.work, s.dir, odd, odd.parent_path(), fs::current_path()})
        EXPECT_FALSE(fs::exists(where / "X")) << where;
}

}  // namespace
