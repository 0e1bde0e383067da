// The run command's two sessions (installation/sessions) on the bundled sample
// runs through the real kavex without a display (DISPLAY unset), each beside
// the same session with one: the command file alone drives it to its quit,
// it ends with 0, says once on standard error that it has no display, and
// leaves the same files, tables, kept pages and log.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <thread>

#include "lib/kavexrun.h"

namespace {

namespace fs = std::filesystem;
using kxrun::slurp;

// Every regular file below dir, by its path from there, with its text.
std::map<std::string, std::string> files(const fs::path& dir) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) all[fs::relative(e.path(), dir).string()] = slurp(e.path());
    return all;
}

const std::string Said =
    " ... kavex: no X display (DISPLAY is not set): no windows, viewers or keyboard window can open; kavex reads "
    "only kavex.cmd and what dofile runs, and ends as quit once those are done and nothing is left to run (a quit "
    "line or Ctrl-C ends it sooner)\n";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        all.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return all;
}

// Whether merged is out and window interleaved, each in its order, where a
// window line that out said already (a page not drawn, not printed) is not
// said again.
bool mergedonce(const std::string& merged, const std::string& out, const std::string& window) {
    const std::vector<std::string> m = lines(merged), o = lines(out), w = lines(window);
    std::multiset<std::string> said;
    std::size_t i = 0, j = 0;
    auto passsaid = [&] {
        for (; j < w.size() && said.count(w[j]); ++j) said.erase(said.find(w[j]));
    };
    for (const std::string& line : m) {
        passsaid();
        if (i < o.size() && o[i] == line) {
            said.insert(o[i++]);
        } else if (j < w.size() && w[j] == line) {
            ++j;
        } else {
            return false;
        }
    }
    passsaid();
    return i == o.size() && j == w.size();
}

class Headless : public ::testing::TestWithParam<const char*> {};

TEST_P(Headless, KeepsWhatTheSessionWithADisplayKeeps) {
    kxrun::Session shown, headless;
    headless.display = false;
    for (kxrun::Session* s : {&shown, &headless})
        for (const auto& e : fs::directory_iterator(fs::path(KX_SOURCE_DIR) / "installation/sample-runs"))
            fs::copy_file(e.path(), s->data / e.path().filename());
    const std::string cmd =
        slurp(fs::path(KX_SOURCE_DIR) / "installation/sessions" / (std::string(GetParam()) + ".cmd")) + "quit\n";
    // Side by side: each runs in namespaces of its own, and the pacing makes each take minutes.
    int status[2] = {-2, -2};
    std::thread other([&] { status[0] = shown.run(cmd); });
    status[1] = headless.run(cmd);
    other.join();
    ASSERT_EQ(status[0], 0) << shown.diag();
    ASSERT_EQ(status[1], 0) << headless.diag();

    EXPECT_EQ(headless.err(), Said) << "said again, or something else said";
    EXPECT_EQ(shown.err(), "");
    // Its standard output is the other's with the log window's lines said
    // in their places, each once (less the process numbers that the other's
    // viewer starts may print).
    EXPECT_TRUE(mergedonce(headless.out(), kxtest::withoutprocn(shown.out()), shown.logwindow()))
        << "headless:\n" << headless.out() << "with a display:\n" << shown.out() << "its log window:\n"
        << shown.logwindow();
    EXPECT_NE(shown.logwindow(), "");
    EXPECT_NE(headless.log(), "");
    auto want = files(shown.work), got = files(headless.work);
    // The lock file holds the process number of the session that held it,
    // procn the processes that the last lookup found (quit's of the viewers,
    // which only a display has).
    for (auto* m : {&want, &got})
        for (const char* f : {".kavex.lock", "procn"}) m->erase(f);
    std::vector<std::string> names[2];
    for (const auto& [name, text] : want) names[0].push_back(name);
    for (const auto& [name, text] : got) names[1].push_back(name);
    ASSERT_EQ(names[1], names[0]);
    for (const auto& [name, text] : want) EXPECT_TRUE(got[name] == text) << name << " differs";
}

INSTANTIATE_TEST_SUITE_P(Sessions, Headless, ::testing::Values("show", "analyse"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
