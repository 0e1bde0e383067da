// A set of files replaced by renames: the record of the renames, and what a
// start finishes of a set that a kill cut short, in a scratch folder.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "lib/scratch.h"
#include "platform/files.h"
#include "platform/sets.h"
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
        ASSERT_EQ(kx::writerenames(folder, pending), 0);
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
            EXPECT_EQ(kx::finishrenames(folder, targets), static_cast<int>(3 - k));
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
            EXPECT_EQ(kx::finishrenames(folder, targets), 0);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        }
    }
}

TEST_F(RenameSet, ATemporaryFileThatIsNotWholeIsLeftAndSaid) {
    stageset(".");
    ASSERT_EQ(rename(pending[0].temp.c_str(), pending[0].target.c_str()), 0);
    fs::resize_file(pending[1].temp, 3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(kx::finishrenames(".", targets), 1);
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
    EXPECT_EQ(kx::finishrenames(".", targets), 0);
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
        EXPECT_EQ(kx::finishrenames(".", targets), 0);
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
    EXPECT_EQ(kx::finishrenames(".", targets), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(fs::exists(".refc.map.kavex-temp-Ab12Cd"));
    // A file under the record's name that is no record is left and said.
    spit(kx::RenameRecord, "something else\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(kx::finishrenames(".", targets), 0);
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
    EXPECT_EQ(kx::putfiles(third, kx::Put::ReplaceSynced, failed), EEXIST);
    EXPECT_EQ(slurp("refc.map") + slurp("wmaskc.map"), "old refc.map\nold wmaskc.map\n");
    EXPECT_EQ(slurp(kx::RenameRecord), record);
    for (const PendingRename& r : pending) EXPECT_TRUE(fs::exists(r.temp)) << r.temp;

    // Once finished, a new set goes in, and leaves nothing beside it.
    testing::internal::CaptureStdout();
    EXPECT_EQ(kx::finishrenames(".", targets), 3);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(kx::putfiles(third, kx::Put::ReplaceSynced, failed), 0);
    EXPECT_EQ(slurp("refc.map") + slurp("wmaskc.map"), "third refcthird wmaskc");
    EXPECT_EQ(strays("."), std::vector<Text>{});

    fs::create_directory("sub");
    EXPECT_EQ(kx::putfiles({{"refc.map", "fourth refc"}, {"sub/wmaskc.map", "fourth wmaskc"}}, kx::Put::ReplaceSynced,
                           failed),
              EINVAL);
    EXPECT_EQ(slurp("refc.map"), "third refc");
    EXPECT_FALSE(fs::exists("sub/wmaskc.map"));
    EXPECT_EQ(strays("."), std::vector<Text>{});
}

}  // namespace
