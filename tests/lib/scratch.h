// A scratch working directory for one test: the test runs inside it and it is
// removed afterwards; a scratch directory that leaves the working directory
// alone; and the file, child, waiting and output helpers the tests share.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace kxtest {

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Polls, every `every`, until done() holds. The limit only keeps a broken run
// from hanging; nothing is measured.
template <class F>
bool await(F done, int seconds = 120, std::chrono::microseconds every = std::chrono::milliseconds(10)) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(every);
    }
    return true;
}

class Scratch : public ::testing::Test {
protected:
    std::filesystem::path old, dir;

    void SetUp() override {
        old = std::filesystem::current_path();
        std::string tmpl = (std::filesystem::temp_directory_path() / "kxtestXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        std::filesystem::current_path(old);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// A scratch directory for one test, outside the working directory, which
// stays as it is; at(name) is a path in it.
class TempDir : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kxtestXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
};

// Runs body in a forked child and gives its exit status: 0 when every check
// held, 100 + the signal's number when a signal ended it.
inline int inchild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

// Standard output without the lines of process numbers that a viewer's start
// prints when its lookup finds other than one viewer: on a loaded machine the
// viewer's own start can still be a second process at the first look. The
// count that analyse prints after its "att:" line is a number alone too, and
// stays.
inline std::string withoutprocn(const std::string& out) {
    std::string kept, last;
    std::size_t from = 0;
    while (from < out.size()) {
        const std::size_t end = std::min(out.find('\n', from), out.size());
        const std::string line = out.substr(from, end - from);
        const bool procn = !line.empty() && line.find_first_not_of(" 0123456789") == std::string::npos &&
                           line.find_first_of("0123456789") != std::string::npos && last != "att:";
        if (!procn) kept += out.substr(from, end + 1 - from);
        last = line;
        from = end + 1;
    }
    return kept;
}

}  // namespace kxtest
