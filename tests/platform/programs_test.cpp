// Finding the outside programs: kavex's folder added to PATH, and which of a
// list of programs no folder of a PATH holds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/programs.h"

namespace fs = std::filesystem;

// Each case gives a PATH, a folder and the expected result. The folder goes on the end after a
// colon unless it is already a whole entry, so "/opt/kavex/binx" does not count as holding it. An
// empty PATH gives the folder alone, and an empty folder leaves PATH as it was.
TEST(Programs, OwnFolderGoesAtTheEndOfPathOnce) {
    struct Case { const char* path; const char* folder; const char* want; };
    const Case cases[] = {
        {"/usr/bin:/bin", "/opt/kavex/bin", "/usr/bin:/bin:/opt/kavex/bin"},
        {"/opt/kavex/bin:/usr/bin", "/opt/kavex/bin", "/opt/kavex/bin:/usr/bin"},
        {"/usr/bin:/opt/kavex/bin", "/opt/kavex/bin", "/usr/bin:/opt/kavex/bin"},
        {"/usr/bin:/opt/kavex/binx", "/opt/kavex/bin", "/usr/bin:/opt/kavex/binx:/opt/kavex/bin"},
        {"", "/opt/kavex/bin", "/opt/kavex/bin"},
        {"/usr/bin", "", "/usr/bin"},
    };
    for (const Case& c : cases) EXPECT_EQ(kx::withfolder(c.path, c.folder), c.want) << c.path;
}

TEST(Programs, OwnFolderIsTheTestProgramsFolder) {
    // The expected folder is the test binary's own directory, found through /proc/self/exe with
    // links resolved.
    EXPECT_EQ(kx::ownfolder(), fs::canonical("/proc/self/exe").parent_path().string());
}

TEST(Programs, MissingAreThoseNoFolderHoldsAsAnExecutableFile) {
    char tmpl[] = "/tmp/kxprogsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path d = tmpl;
    fs::create_directories(d / "a");
    fs::create_directories(d / "b");
    fs::create_directories(d / "b" / "dir");  // a folder of the name is no program
    // Every file gets a shell header, so only the modes set below decide which ones are programs.
    for (const char* f : {"a/one", "b/two", "b/plain"}) std::ofstream(d / f) << "#!/bin/sh\n";
    chmod((d / "a/one").c_str(), 0755);
    chmod((d / "b/two").c_str(), 0755);
    chmod((d / "b/plain").c_str(), 0644);  // not executable
    const std::string path = (d / "a").string() + ":" + (d / "b").string();
    // The result keeps the order of the asked names: "plain" lacks the execute bit, "dir" is a
    // folder and "none" is absent.
    EXPECT_EQ(kx::missingprograms(path, {"one", "two", "plain", "dir", "none"}),
              (std::vector<kx::Text>{"plain", "dir", "none"}));
    EXPECT_TRUE(kx::missingprograms(path, {"one", "two"}).empty());
    fs::remove_all(d);
}
