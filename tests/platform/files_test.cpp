// Files and descriptors: whole reads, writes and replaces, sets of files,
// run for real in a scratch directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "lib/realworld.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/sets.h"
#include "sysfixture.h"

using namespace kx;
using kxtest::inchild;
namespace fs = std::filesystem;

TEST_F(Sys, ReadfileCases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(readfile(at("missing")), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nread: can't find " + at("missing") + "\n");
    const std::vector<Text> contents = {"", "a", "a\n", Text("x\0y\r\n", 5), Text(300000, 'z')};
    for (const Text& c : contents) {
        writefile(at("f"), c);
        testing::internal::CaptureStderr();
        EXPECT_EQ(readfile(at("f")), c);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST_F(Sys, WriteAndAppend) {
    EXPECT_EQ(writefile(at("w"), "first longer text"), 1);
    writefile(at("w"), "");
    EXPECT_EQ(fs::file_size(at("w")), 0u);
    CharMat m;
    m.cols = 3;
    m.rows = {"abc", "def"};
    writefile(at("m"), m);
    EXPECT_EQ(readfile(at("m")), "abcdef");
    appendfile(at("a"), "a");
    appendfile(at("a"), "a");
    EXPECT_EQ(readfile(at("a")), "aa");
    testing::internal::CaptureStdout();
    writefile("", "to stdout");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout");
    testing::internal::CaptureStderr();
    EXPECT_EQ(writefile(at("nodir/x"), "x"), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Sys, WriteToDescriptor) {
    const int fd = ::open(at("d").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0664);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(writefile(fd, "12345"), 5);
    close(fd);
    EXPECT_EQ(readfile(at("d")), "12345");
    const int ro = ::open(at("d").c_str(), O_RDONLY);
    testing::internal::CaptureStderr();
    EXPECT_EQ(writefile(ro, "x"), -1);  // not open for writing
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[write]: write error [-1] \n");
    close(ro);
}

TEST(SysProcess, ClosedStandardDescriptorsGetDevNull) {
    const int rc = inchild([] {
        close(0);
        close(2);
        ensurestdfds();
        if (fcntl(0, F_GETFD) == -1 || fcntl(2, F_GETFD) == -1) return 1;
        // A pipe made now must not land on a standard descriptor.
        int p[2];
        if (::pipe(p) != 0 || p[0] <= 2 || p[1] <= 2) return 2;
        return kx::pipe("cat", "ok") == "ok" ? 0 : 3;
    });
    EXPECT_EQ(rc, 0);
}

TEST(SysProcess, EmptyNameReadsStandardInput) {
    char path[] = "/tmp/kx_in_XXXXXX";
    const int in = mkstemp(path);
    ASSERT_GE(in, 0);
    ASSERT_EQ(write(in, "typed\nmore", 10), 10);
    lseek(in, 0, SEEK_SET);
    const int rc = inchild([&] {
        dup2(in, 0);
        if (readfile(Text()) != "typed\nmore") return 1;
        return fcntl(0, F_GETFD) == -1 ? 2 : 0;  // descriptor 0 is not left free
    });
    EXPECT_EQ(rc, 0);
    close(in);
    unlink(path);
}

// Names that are there but are no file to read: each refused before it is
// read, with its own reason, and nothing waits (a FIFO without a writer, a
// device without an end).
TEST_F(Sys, NamesThatAreNoFileToReadAreRefusedWithTheirReason) {
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", at("zero"));
    fs::create_symlink(at("loop"), at("loop"));
    {
        // A sparse file one byte past the bound: refused by its size, never read.
        const int fd = ::open(at("big").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(MaxFileBytes) + 1), 0);
        ::close(fd);
    }
    const struct {
        Text name, reason;
    } cases[] = {
        {dir, "is a folder"},
        {at("fifo"), "is not a regular file (a FIFO)"},
        {at("zero"), "is not a regular file (a character device)"},
        {at("loop"), "is a loop of symbolic links"},
        {at("big"), "holds 268435457 bytes, more than the 268435456 bytes a file read here may hold"},
        {at("loop/x"), "is a loop of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(readfile(c.name), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nread: " + c.name + " " + c.reason + "\n");
        // The caller that names the file itself gets the reason and no notice.
        Text refused;
        testing::internal::CaptureStderr();
        EXPECT_EQ(readfile(c.name, refused), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(refused, c.reason);
    }
    Text refused;
    // Missing is still "can't find", also for the caller that asks why.
    testing::internal::CaptureStderr();
    EXPECT_EQ(readfile(at("missing"), refused), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nread: can't find " + at("missing") + "\n");
    EXPECT_EQ(refused, "");
}

// Root reads every file, so the check runs in a child that has given up root.
// That user must reach the scratch folder: a temporary folder that only we
// may enter leaves the case out, said why.
TEST_F(Sys, AFileWithoutReadPermissionIsRefused) {
    writefile(at("secret"), "x");
    ASSERT_EQ(chmod(at("secret").c_str(), 0600), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const int rc = inchild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 3;
        if (access(dir.c_str(), X_OK) != 0) return 4;
        Text refused;
        if (readfile(at("secret"), refused) != "") return 1;
        return refused == "cannot be read: no permission" ? 0 : 2;
    });
    if (rc == 4) GTEST_SKIP() << "user 65534 cannot enter " << dir << ", so the file's own permission is not what refuses it";
    EXPECT_EQ(rc, 0);
}

TEST(SysPipe, ReadfileOnNonBlockingPipeTakesWhatStands) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    fcntl(p[0], F_SETFL, fcntl(p[0], F_GETFL) | O_NONBLOCK);
    EXPECT_EQ(readfile(p[0]), "");  // nothing written yet: at once, empty
    const Text lines = "show 12\n" + Text(60000, 'x') + "\n";
    ASSERT_EQ(write(p[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    EXPECT_EQ(readfile(p[0]), lines);
    EXPECT_EQ(readfile(p[0]), "");
    close(p[1]);  // the writer has ended: empty from then on
    EXPECT_EQ(readfile(p[0]), "");
    EXPECT_NE(fcntl(p[0], F_GETFD), -1);  // left open
    close(p[0]);
}

// --- Whole files: what a failure leaves behind ---------------------------

namespace {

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

}  // namespace

TEST_F(Sys, AFailedWriteLeavesNoPart) {
    const Text big(20000, 'n');
    struct Case {
        Put how;
        Text left;  // what the file holds after the failed write; "-" when it is gone
    } cases[] = {
        {Put::Replace, "old text\n"},
        {Put::ReplaceSynced, "old text\n"},
        {Put::Append, "old text\n"},  // cut back to its old end
        {Put::Truncate, "-"},         // no part of the new text under the name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.how));
        writefile(at("f"), "old text\n");
        EXPECT_EQ(withfilelimit(4096, [&] { return putfile(at("f"), big, c.how) == EFBIG ? 0 : 1; }), 0);
        if (c.left == "-")
            EXPECT_FALSE(fs::exists(at("f")));
        else
            EXPECT_EQ(readfile(at("f")), c.left);
        EXPECT_EQ(entries(dir), c.left == "-" ? std::vector<Text>{} : std::vector<Text>{"f"});  // no temporary left
    }
    // The same text within the limit replaces the file.
    EXPECT_EQ(withfilelimit(1 << 20, [&] { return putfile(at("f"), big, Put::ReplaceSynced); }), 0);
    EXPECT_EQ(readfile(at("f")), big);
}

TEST_F(Sys, ReplaceRefusesWhatItCannotReplace) {
    fs::create_directory(at("folder"));
    writefile(at("folder/inside"), "kept");
    EXPECT_EQ(putfile(at("folder"), "x", Put::Replace), EISDIR);
    EXPECT_EQ(readfile(at("folder/inside")), "kept");
    EXPECT_EQ(putfile(at("nodir/f"), "x", Put::Replace), ENOENT);
    EXPECT_EQ(entries(dir), std::vector<Text>{"folder"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(writefile(at("folder"), "x"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nwrite: can't write " + at("folder") + ": " + std::strerror(EISDIR) + "\n");
}

TEST_F(Sys, ReplaceKeepsWhatTheOldFileWas) {
    // Its permissions.
    writefile(at("p"), "old");
    fs::permissions(at("p"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(putfile(at("p"), "new", Put::Replace), 0);
    EXPECT_EQ(readfile(at("p")), "new");
    EXPECT_EQ(fs::status(at("p")).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A new file gets read and write for everyone, less the creation mask.
    const mode_t mask = umask(022);
    ASSERT_EQ(putfile(at("n"), "new", Put::Replace), 0);
    umask(mask);
    EXPECT_EQ(fs::status(at("n")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // A link is written through: the target is replaced, the link stays.
    fs::create_symlink("p", at("link"));
    ASSERT_EQ(putfile(at("link"), "through", Put::Replace), 0);
    EXPECT_TRUE(fs::is_symlink(at("link")));
    EXPECT_EQ(readfile(at("p")), "through");
    // A device is written to, never replaced by a file.
    EXPECT_EQ(putfile("/dev/null", "x", Put::Replace), 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // An empty name is standard output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(putfile("", "to stdout", Put::Replace), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout");
}

TEST_F(Sys, ASetIsReplacedWholeOrNotAtAll) {
    writefile(at("a"), "old a");
    writefile(at("b"), "old b");
    fs::create_directory(at("c"));
    std::size_t failed = 9;
    EXPECT_EQ(putfiles({{at("a"), "new a"}, {at("b"), "new b"}, {at("c"), "new c"}}, Put::ReplaceSynced, failed, kxtest::realworld()), EISDIR);
    EXPECT_EQ(failed, 2u);
    EXPECT_EQ(readfile(at("a")), "old a");
    EXPECT_EQ(readfile(at("b")), "old b");
    EXPECT_EQ(entries(dir), (std::vector<Text>{"a", "b", "c"}));
    EXPECT_EQ(putfiles({{at("a"), "new a"}, {at("b"), "new b"}}, Put::ReplaceSynced, failed, kxtest::realworld()), 0);
    EXPECT_EQ(readfile(at("a")) + readfile(at("b")), "new anew b");
    EXPECT_EQ(entries(dir), (std::vector<Text>{"a", "b", "c"}));
}
