// A set of files replaced by renames: the record of the renames, and what a
// start finishes of a set that a kill cut short, in a scratch folder.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "lib/realworld.h"
#include "lib/scratch.h"
#include "platform/files.h"
#include "wholefiles/sets.h"
#include "world/world.h"
#include "util/tempname.h"

namespace {

using kx::PendingRename;
using kx::Text;
namespace fs = std::filesystem;
using kxtest::slurp;
using kxtest::spit;

class RenameSet : public kxtest::Scratch {
protected:
    const std::vector<Text> names = {"refc.map", "wmaskc.map", "detector.map"};
    // The names a set here may replace.
    const std::vector<Text> targets = {"refc.map", "wmaskc.map", "detector.map", "refo.map"};
    std::vector<PendingRename> pending;

    // The old set in place, the new one in its temporary files, and the
    // record written: as putfiles leaves it just before its first rename.
    void stageset(const Text& folder) {
        fs::create_directories(folder);
        for (const Text& n : names) {
            const Text target = folder == "." ? n : folder + "/" + n;
            spit(target, "old " + n + "\n");
            Text temp = kx::temptemplate(folder, n);
            const int fd = mkstemp(temp.data());
            ASSERT_GE(fd, 0);
            close(fd);
            spit(temp, "new " + n + " of the set\n");
            pending.push_back({temp, target, static_cast<off_t>(fs::file_size(temp))});
        }
        ASSERT_EQ(kx::writerenames(folder, pending, kxtest::realworld()), 0);
    }
    Text content(const Text& folder, const Text& n) { return slurp(folder == "." ? n : folder + "/" + n); }
    // The folder's entries that are no part of the set (temporary files, the record).
    std::vector<Text> strays(const Text& folder) {
        std::vector<Text> left;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file() && e.path().filename().string()[0] == '.') left.push_back(e.path().filename());
        return left;
    }
};

// Killed after k of the three renames, for every k; in the working folder
// and in another one named by its path.
TEST_F(RenameSet, AStartFinishesTheRenamesThatAreLeft) {
    for (const Text& folder : {Text("."), (dir / "elsewhere").string()}) {
        for (std::size_t k = 0; k <= 3; ++k) {
            SCOPED_TRACE(folder + ", killed after " + std::to_string(k) + " renames");
            pending.clear();
            stageset(folder);
            ASSERT_TRUE(fs::exists(fs::path(folder) / kx::RenameRecord));
            for (std::size_t i = 0; i < k; ++i) ASSERT_EQ(rename(pending[i].temp.c_str(), pending[i].target.c_str()), 0);
            testing::internal::CaptureStdout();
            EXPECT_EQ(kx::finishrenames(folder, targets, kxtest::realworld()), static_cast<int>(3 - k));
            const Text out = testing::internal::GetCapturedStdout();
            for (const Text& n : names) EXPECT_EQ(content(folder, n), "new " + n + " of the set\n") << n;
            EXPECT_EQ(strays(folder), std::vector<Text>{});
            if (k == 3) {
                EXPECT_EQ(out, "");  // nothing was left to do
            } else {
                EXPECT_EQ(out, " ... kavex: finished writing refc.map, wmaskc.map, detector.map, a set an earlier "
                               "run was stopped in (" + std::to_string(3 - k) + " of 3 replaced now)\n");
            }
            // Once finished, the next start finds nothing.
            testing::internal::CaptureStdout();
            EXPECT_EQ(kx::finishrenames(folder, targets, kxtest::realworld()), 0);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        }
    }
}

TEST_F(RenameSet, ATemporaryFileThatIsNotWholeIsLeftAndSaid) {
    stageset(".");
    ASSERT_EQ(rename(pending[0].temp.c_str(), pending[0].target.c_str()), 0);
    fs::resize_file(pending[1].temp, 3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(kx::finishrenames(".", targets, kxtest::realworld()), 1);
    const Text out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, " ... kavex: a set of files an earlier run was stopped in could not be finished (" + pending[1].temp +
                       " holds 3 of " + std::to_string(pending[1].size) +
                       " bytes): refc.map, wmaskc.map, detector.map may be mixed\n");
    EXPECT_EQ(slurp("wmaskc.map"), "old wmaskc.map\n");
    EXPECT_EQ(slurp("detector.map"), "new detector.map of the set\n");
    EXPECT_TRUE(fs::exists(pending[1].temp));
    EXPECT_FALSE(fs::exists(kx::RenameRecord));
}

// One entry that no set of ours leaves, after entries that would pass: the
// record is refused whole, before any rename.
TEST_F(RenameSet, ARecordWithOneForeignEntryIsRefusedWhole) {
    stageset(".");
    spit("victim.txt", "the user's\n");
    const Text temp = ".refo.map" + kx::TempMark + "Zz9yY8";
    spit(temp, "planted\n");
    const Text record = slurp(kx::RenameRecord) + "8 " + std::to_string(temp.size()) + ":" + temp + " 10:victim.txt\n";
    spit(kx::RenameRecord, record);
    testing::internal::CaptureStdout();
    EXPECT_EQ(kx::finishrenames(".", targets, kxtest::realworld()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " ... kavex: refused the record of renames .kxrenames: its entry " + temp +
                  " -> victim.txt: the target is none of the files written here as a set; nothing renamed, the "
                  "record left as it is\n");
    for (const Text& n : names) EXPECT_EQ(slurp(n), "old " + n + "\n") << n;
    for (const PendingRename& r : pending) EXPECT_TRUE(fs::exists(r.temp)) << r.temp;
    EXPECT_EQ(slurp("victim.txt"), "the user's\n");
    EXPECT_EQ(slurp(temp), "planted\n");
    EXPECT_EQ(slurp(kx::RenameRecord), record);
}

// The record is read only as we put it: a regular file of its own, never
// through a link, and small; else it is none of ours, whatever it says.
TEST_F(RenameSet, ARecordThatIsALinkOrTooLargeIsNoRecord) {
    stageset(".");
    const Text record = slurp(kx::RenameRecord);
    Text large;
    while (large.size() <= (1u << 20)) large += record.substr(record.find('\n') + 1);
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a symbolic link to a record",
         [&] {
             spit("elsewhere.rec", record);
             fs::create_symlink("elsewhere.rec", kx::RenameRecord);
         }},
        {"a record of more than 1 MiB", [&] { spit(kx::RenameRecord, "kavex renames\n" + large); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(kx::RenameRecord);
        c.plant();
        testing::internal::CaptureStdout();
        EXPECT_EQ(kx::finishrenames(".", targets, kxtest::realworld()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  " ... kavex: .kxrenames is no record of renames; left as it is\n");
        for (const Text& n : names) EXPECT_EQ(slurp(n), "old " + n + "\n") << n;
        for (const PendingRename& r : pending) EXPECT_TRUE(fs::exists(r.temp)) << r.temp;
        EXPECT_TRUE(fs::is_symlink(kx::RenameRecord) || fs::file_size(kx::RenameRecord) > (1u << 20));
    }
}

TEST_F(RenameSet, WithoutARecordNothingIsDoneOrSaid) {
    spit(".refc.map.kavex-temp-Ab12Cd", "a leftover that no record names\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(kx::finishrenames(".", targets, kxtest::realworld()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(fs::exists(".refc.map.kavex-temp-Ab12Cd"));
    // A file under the record's name that is no record is left and said.
    spit(kx::RenameRecord, "something else\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(kx::finishrenames(".", targets, kxtest::realworld()), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("is no record of renames"), Text::npos);
    EXPECT_EQ(slurp(kx::RenameRecord), "something else\n");
}

// The record names the files by their bare names, in whichever folder it
// lies, so that the record check of the next start takes it.
TEST_F(RenameSet, TheRecordNamesBareNamesOfItsFolder) {
    const Text folder = (dir / "elsewhere").string();
    stageset(folder);
    const Text record = slurp(folder + "/" + kx::RenameRecord);
    EXPECT_EQ(record.rfind("kavex renames\n", 0), 0u) << record;
    EXPECT_EQ(record.find('/'), Text::npos) << record;
    for (const PendingRename& r : pending) {
        const Text temp = fs::path(r.temp).filename(), target = fs::path(r.target).filename();
        const Text line = std::to_string(r.size) + " " + std::to_string(temp.size()) + ":" + temp + " " +
                          std::to_string(target.size()) + ":" + target + "\n";
        EXPECT_NE(record.find(line), Text::npos) << line << " in\n" << record;
    }
}

// putfiles never replaces a record that is there (one not finished, or none
// of ours): the set is not written, the record and its files stay. Nor does it
// record a set that names a file outside the folder of its first name.
TEST_F(RenameSet, PutfilesWritesNoSetOverARecordOrOutsideItsFolder) {
    stageset(".");
    const Text record = slurp(kx::RenameRecord);
    std::size_t failed = 9;
    const std::vector<kx::NamedText> third = {{"refc.map", "third refc"}, {"wmaskc.map", "third wmaskc"}};
    EXPECT_EQ(kx::putfiles(third, kx::Replace::Synced, failed, kxtest::realworld()), EEXIST);
    EXPECT_EQ(slurp("refc.map") + slurp("wmaskc.map"), "old refc.map\nold wmaskc.map\n");
    EXPECT_EQ(slurp(kx::RenameRecord), record);
    for (const PendingRename& r : pending) EXPECT_TRUE(fs::exists(r.temp)) << r.temp;

    // Once finished, a new set goes in, and leaves nothing beside it.
    testing::internal::CaptureStdout();
    EXPECT_EQ(kx::finishrenames(".", targets, kxtest::realworld()), 3);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(kx::putfiles(third, kx::Replace::Synced, failed, kxtest::realworld()), 0);
    EXPECT_EQ(slurp("refc.map") + slurp("wmaskc.map"), "third refcthird wmaskc");
    EXPECT_EQ(strays("."), std::vector<Text>{});

    fs::create_directory("sub");
    EXPECT_EQ(kx::putfiles({{"refc.map", "fourth refc"}, {"sub/wmaskc.map", "fourth wmaskc"}}, kx::Replace::Synced,
                           failed, kxtest::realworld()),
              EINVAL);
    EXPECT_EQ(slurp("refc.map"), "third refc");
    EXPECT_FALSE(fs::exists("sub/wmaskc.map"));
    EXPECT_EQ(strays("."), std::vector<Text>{});
}

// A temporary file swapped for a link to a file elsewhere by someone who can
// write into the folder, after the record was checked: at the very rename of
// its entry (the world's rename swaps it first), or at an earlier entry's.
// No map becomes a link to that file, nothing more of the set is renamed,
// the record stays and is refused whole at the next start; said in one line.
TEST_F(RenameSet, ATemporaryFileSwappedAfterTheCheckIsNeitherRenamedNorLeftAsTheMap) {
    const struct {
        const char* what;
        std::size_t at, swapped;  // the rename at which, and the entry whose temporary file, is swapped
        bool symlink;             // for a symbolic link to the file elsewhere, else a hard link
        const char* why;          // what the line says of the swapped entry
    } cases[] = {
        {"a hard link, at its own rename", 0, 0, false, nullptr},
        {"a symbolic link, at its own rename", 0, 0, true, nullptr},
        {"a hard link, at an earlier entry's rename", 0, 1, false,
         "the temporary file has 2 links, not so when the record was checked"},
        {"a symbolic link, at an earlier entry's rename", 0, 1, true,
         "the temporary file is a symbolic link, not so when the record was checked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        pending.clear();
        stageset(".");
        const Text record = slurp(kx::RenameRecord);
        fs::create_directories("elsewhere");
        const PendingRename& s = pending[c.swapped];
        // Of the size the record gives, as a swap that means harm makes it.
        const Text victim = (dir / "elsewhere" / "victim.txt").string(),
                   elsewhere = Text(static_cast<std::size_t>(s.size) - 1, 'e') + "\n";
        spit(victim, elsewhere);
        kx::World w = kxtest::realsteps<&kx::World::check, &kx::World::hold, &kx::World::readown,
                                        &kx::World::syncfolder, &kx::World::user>();
        std::size_t renames = 0;
        w.rename = [&](const Text& from, const Text& to) {
            if (renames++ == c.at) {
                fs::remove(s.temp);
                if (c.symlink)
                    fs::create_symlink(victim, s.temp);
                else
                    fs::create_hard_link(victim, s.temp);
            }
            return kx::renamefile(from, to);
        };
        testing::internal::CaptureStdout();
        const int renamed = kx::finishrenames(".", targets, w);
        const Text out = testing::internal::GetCapturedStdout();
        const Text why = c.why ? Text(c.why)
                               : "another file than the temporary file checked was renamed over " + s.target +
                                     " (swapped in between); put back as " + s.temp + ", " + s.target +
                                     " is missing now";
        EXPECT_EQ(out, " ... kavex: refused the rest of the record of renames .kxrenames: its entry " + s.temp +
                           " -> " + s.target + ": " + why + "; " + std::to_string(c.swapped) +
                           " of 3 replaced now, the record left as it is\n");
        EXPECT_EQ(renamed, static_cast<int>(c.swapped));
        // No map is a link to the file elsewhere, which is as it was.
        for (const Text& n : names) {
            struct stat st{};
            if (lstat(n.c_str(), &st) != 0) continue;
            EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1) << n;
        }
        EXPECT_EQ(slurp(victim), elsewhere);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i == c.swapped && !c.why) continue;  // renamed over, put back
            EXPECT_EQ(slurp(names[i]), (i < c.swapped ? "new " : "old ") + names[i] + (i < c.swapped ? " of the set\n" : "\n")) << names[i];
        }
        for (std::size_t i = c.swapped + 1; i < pending.size(); ++i) EXPECT_TRUE(fs::exists(pending[i].temp));
        EXPECT_EQ(slurp(kx::RenameRecord), record);

        // Nothing is finished from the changed set later either.
        testing::internal::CaptureStdout();
        EXPECT_EQ(kx::finishrenames(".", targets, kxtest::realworld()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  " ... kavex: refused the record of renames .kxrenames: its entry " + s.temp + " -> " + s.target +
                      ": the temporary file " + (c.symlink ? Text("is a symbolic link") : Text("has 2 links")) +
                      "; nothing renamed, the record left as it is\n");
        EXPECT_EQ(slurp(kx::RenameRecord), record);
    }
}

// A record of many entries, or with a long name, gives messages of a few
// hundred characters, which say how much of the text was left out.
TEST_F(RenameSet, AMessageOfALargeRecordStaysReadable) {
    const Text temp = ".refc.map" + kx::TempMark + "Ab3dE9";
    const auto line = [](const Text& t, const Text& target, std::size_t size) {
        return std::to_string(size) + " " + std::to_string(t.size()) + ":" + t + " " + std::to_string(target.size()) +
               ":" + target + "\n";
    };
    // One temporary file named by 20,000 entries: the first renames it, the
    // others find it renamed.
    Text many;
    for (int i = 0; i < 20000; ++i) many += line(temp, "refc.map", 16);
    const Text longname(5000, 'x');
    const struct {
        const char* what;
        Text entries, tempholds, starts, ends;
    } cases[] = {
        {"a set finished", many, "new refc.map 16\n", " ... kavex: finished writing refc.map, refc.map, ",
         " more characters), a set an earlier run was stopped in (1 of 20000 replaced now)\n"},
        {"a set not finished", many, "short\n",
         " ... kavex: a set of files an earlier run was stopped in could not be finished (" + temp + " holds 6 of 16 bytes, ",
         " more characters)): refc.map, refc.map, "},
        {"an entry with a long target refused", line(temp, longname, 16), "new refc.map 16\n",
         " ... kavex: refused the record of renames .kxrenames: its entry " + temp + " -> xxx",
         "x... (4700 more characters): the target is none of the files written here as a set; nothing renamed, the "
         "record left as it is\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        spit("refc.map", "old refc.map\n");
        spit(temp, c.tempholds);
        spit(kx::RenameRecord, "kavex renames\n" + c.entries);
        testing::internal::CaptureStdout();
        kx::finishrenames(".", targets, kxtest::realworld());
        const Text out = testing::internal::GetCapturedStdout();
        EXPECT_LT(out.size(), 1000u) << out.substr(0, 2000);
        EXPECT_EQ(out.rfind(c.starts, 0), 0u) << out.substr(0, 2000);
        EXPECT_NE(out.find(c.ends), Text::npos) << out.substr(0, 2000);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out.substr(0, 2000);
        fs::remove(kx::RenameRecord);
        fs::remove(temp);
    }
}

}  // namespace
