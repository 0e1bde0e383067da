// Files and descriptors: whole reads, writes in place and appends, run for
// real in a scratch directory (files replaced whole: tests/wholefiles).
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
