// Files replaced whole, one or a set, through the real World in a scratch
// directory: what a failure leaves behind, what a replace keeps of the file
// it replaces, and what it refuses.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string_view>

#include "lib/realworld.h"
#include "lib/scratch.h"
#include "platform/files.h"
#include "wholefiles/sets.h"

namespace {

using namespace kx;
using kxtest::inchild;
namespace fs = std::filesystem;

// A scratch folder outside the working directory, as the tests of files have it.
class Sys : public kxtest::TempDir {};

// The names in a folder.
std::vector<Text> entries(const Text& dir) {
    std::vector<Text> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Runs body in a child whose files cannot grow beyond limit bytes, as on a
// disk that fills up; the child's exit status.
int withfilelimit(rlim_t limit, const std::function<int()>& body) {
    return inchild([&] {
        signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the process
        const struct rlimit rl{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 99;
        return body();
    });
}

int replaced(const Text& name, std::string_view text, Replace how = Replace::Plain) {
    return replacefile(name, text, how, kxtest::realworld());
}

TEST_F(Sys, AFailedWriteLeavesNoPart) {
    const Text big(20000, 'n');
    struct Case {
        const char* what;
        std::function<int(const Text& name, std::string_view text)> write;
        Text left;  // what the file holds after the failed write; "-" when it is gone
    } cases[] = {
        {"replaced", [](const Text& n, std::string_view t) { return replaced(n, t); }, "old text\n"},
        {"replaced, synced", [](const Text& n, std::string_view t) { return replaced(n, t, Replace::Synced); },
         "old text\n"},
        {"appended", [](const Text& n, std::string_view t) { return putfile(n, t, Put::Append); },
         "old text\n"},  // cut back to its old end
        {"truncated", [](const Text& n, std::string_view t) { return putfile(n, t, Put::Truncate); },
         "-"},  // no part of the new text under the name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writefile(at("f"), "old text\n");
        EXPECT_EQ(withfilelimit(4096, [&] { return c.write(at("f"), big) == EFBIG ? 0 : 1; }), 0);
        if (c.left == "-")
            EXPECT_FALSE(fs::exists(at("f")));
        else
            EXPECT_EQ(readfile(at("f")), c.left);
        EXPECT_EQ(entries(dir), c.left == "-" ? std::vector<Text>{} : std::vector<Text>{"f"});  // no temporary left
    }
    // The same text within the limit replaces the file.
    EXPECT_EQ(withfilelimit(1 << 20, [&] { return replaced(at("f"), big, Replace::Synced); }), 0);
    EXPECT_EQ(readfile(at("f")), big);
}

TEST_F(Sys, ReplaceRefusesWhatItCannotReplace) {
    fs::create_directory(at("folder"));
    writefile(at("folder/inside"), "kept");
    EXPECT_EQ(replaced(at("folder"), "x"), EISDIR);
    EXPECT_EQ(readfile(at("folder/inside")), "kept");
    EXPECT_EQ(replaced(at("nodir/f"), "x"), ENOENT);
    EXPECT_EQ(entries(dir), std::vector<Text>{"folder"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(writefile(at("folder"), "x"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nwrite: can't write " + at("folder") + ": " + std::strerror(EISDIR) + "\n");
}

TEST_F(Sys, ReplaceKeepsWhatTheOldFileWas) {
    // Its permissions.
    writefile(at("p"), "old");
    fs::permissions(at("p"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(replaced(at("p"), "new"), 0);
    EXPECT_EQ(readfile(at("p")), "new");
    EXPECT_EQ(fs::status(at("p")).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A new file gets read and write for everyone, less the creation mask.
    const mode_t mask = umask(022);
    ASSERT_EQ(replaced(at("n"), "new"), 0);
    umask(mask);
    EXPECT_EQ(fs::status(at("n")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // A link is written through: the target is replaced, the link stays.
    fs::create_symlink("p", at("link"));
    ASSERT_EQ(replaced(at("link"), "through"), 0);
    EXPECT_TRUE(fs::is_symlink(at("link")));
    EXPECT_EQ(readfile(at("p")), "through");
    // A device is written to, never replaced by a file.
    EXPECT_EQ(replaced("/dev/null", "x"), 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // An empty name is standard output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(replaced("", "to stdout"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout");
}

TEST_F(Sys, ASetIsReplacedWholeOrNotAtAll) {
    writefile(at("a"), "old a");
    writefile(at("b"), "old b");
    fs::create_directory(at("c"));
    std::size_t failed = 9;
    EXPECT_EQ(putfiles({{at("a"), "new a"}, {at("b"), "new b"}, {at("c"), "new c"}}, Replace::Synced, failed, kxtest::realworld()), EISDIR);
    EXPECT_EQ(failed, 2u);
    EXPECT_EQ(readfile(at("a")), "old a");
    EXPECT_EQ(readfile(at("b")), "old b");
    EXPECT_EQ(entries(dir), (std::vector<Text>{"a", "b", "c"}));
    EXPECT_EQ(putfiles({{at("a"), "new a"}, {at("b"), "new b"}}, Replace::Synced, failed, kxtest::realworld()), 0);
    EXPECT_EQ(readfile(at("a")) + readfile(at("b")), "new anew b");
    EXPECT_EQ(entries(dir), (std::vector<Text>{"a", "b", "c"}));
}

}  // namespace
