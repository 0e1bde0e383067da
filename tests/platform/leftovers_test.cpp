// The start-up clean-up of a working directory whose session folders are
// symbolic links: a folder is cleaned only when, the link followed, it lies
// in the working directory; the temporaries of one outside are left and said.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/realworld.h"
#include "lib/scratch.h"
#include "platform/leftovers.h"

namespace {

namespace fs = std::filesystem;
using kxtest::spit;

struct LinkCase {
    const char* what;
    const char* folder;  // the session folder that is a link
    const char* to;      // where it leads, as the link says it (a path from the scratch folder when absolute is false)
    bool absolute;
    bool cleaned;        // its temporaries go; else they are left and said
};

// The scratch folder holds work/ (the working directory) and elsewhere/.
const LinkCase linkcases[] = {
    {"PS a link to a folder inside the working directory", "PS", "work/pages", true, true},
    {"PS a relative link to a folder inside", "PS", "pages", false, true},
    {"PS a link to the working directory itself", "PS", ".", false, true},
    {"PS a link to a folder outside", "PS", "elsewhere", true, false},
    {"RadialShow a relative link up and out", "RadialShow", "../elsewhere", false, false},
    {"RadialAnalyse a link to a folder below one outside", "RadialAnalyse", "elsewhere/deeper", true, false},
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.what; }

class LinkedFolder : public kxtest::Scratch, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkedFolder, IsCleanedOnlyWhenItLeadsInsideTheWorkingDirectory) {
    const LinkCase& c = GetParam();
    for (const char* d : {"work/pages", "elsewhere/deeper"}) fs::create_directories(dir / d);
    const fs::path work = dir / "work";
    fs::create_directory_symlink(c.absolute ? dir / c.to : fs::path(c.to), work / c.folder);
    const fs::path target = fs::canonical(work / c.folder);
    const std::string temp = ".q001001.qi.kavex-temp-Ab3dE9", bench = ".kxkeep.kavex-temp-Q1w2E3";
    spit(target / temp, "part");
    fs::create_directories(target / bench);
    spit(target / bench / "q001001.qi", "part");
    // One in the working directory itself, which is cleaned in every case.
    spit(work / ".refc.map.kavex-temp-Zz9yY8", "part");

    const kx::CleanUp done = kx::removetemporaries(work.string(), kxtest::realworld());
    const std::string in = std::string(c.folder) + "/";
    std::vector<std::string> removed;
    for (const kx::Leftover& l : done.removed) removed.push_back(l.path + (l.folder ? " (folder)" : ""));
    if (std::string(c.to) == ".") {
        // The same folder twice: its temporaries go as those of the first.
        EXPECT_EQ(removed, (std::vector<std::string>{".kxkeep.kavex-temp-Q1w2E3 (folder)",
                                                     ".q001001.qi.kavex-temp-Ab3dE9", ".refc.map.kavex-temp-Zz9yY8"}));
        EXPECT_TRUE(done.left.empty());
    } else if (c.cleaned) {
        EXPECT_EQ(removed, (std::vector<std::string>{".refc.map.kavex-temp-Zz9yY8", in + bench + " (folder)",
                                                     in + temp}));
        EXPECT_TRUE(done.left.empty());
    } else {
        EXPECT_EQ(removed, std::vector<std::string>{".refc.map.kavex-temp-Zz9yY8"});
        ASSERT_EQ(done.left.size(), 1u);
        EXPECT_EQ(done.left[0].folder, c.folder);
        ASSERT_EQ(done.left[0].left.size(), 2u);
        EXPECT_EQ(done.left[0].left[0].path, in + bench);
        EXPECT_TRUE(done.left[0].left[0].folder);
        EXPECT_EQ(done.left[0].left[1].path, in + temp);
        EXPECT_EQ(done.left[0].why, "it is " + target.string() + ", outside this working directory");
    }
    EXPECT_EQ(fs::exists(target / temp), !c.cleaned);
    EXPECT_EQ(fs::exists(target / bench / "q001001.qi"), !c.cleaned);
    EXPECT_FALSE(fs::exists(work / ".refc.map.kavex-temp-Zz9yY8"));
}

INSTANTIATE_TEST_SUITE_P(Each, LinkedFolder, ::testing::ValuesIn(linkcases), [](const auto& info) {
    std::string n = info.param.what;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

class OutsideFolder : public kxtest::Scratch {};

// Nothing of ours in it: nothing to say. The user's hidden files and a link
// with our mark are no temporaries of ours.
TEST_F(OutsideFolder, WithoutTemporariesOfOursIsNotSaid) {
    fs::create_directories(dir / "work");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "work" / "PS");
    spit(dir / "elsewhere" / ".notes", "mine");
    fs::create_symlink("/dev/null", dir / "elsewhere" / ".m001001.qtf.kavex-temp-Ab3dE9");
    const kx::CleanUp done = kx::removetemporaries((dir / "work").string(), kxtest::realworld());
    EXPECT_TRUE(done.removed.empty());
    EXPECT_TRUE(done.left.empty());
}

}  // namespace
