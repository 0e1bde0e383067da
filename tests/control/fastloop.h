// The command loop of kavex run in the test's own process on a fake outside
// world: the clock jumps when slept on, the shell records, the command
// sources give what the test scripts, and the three output windows are pipes
// the test reads. The loop runs in a scratch working directory that holds
// the installation's files and a data folder for generated runs; it ends by
// quit, which the keyboard source sends once the loop has nothing left to do
// (the loop has then run every line it was given).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "control/dispatch.h"
#include "control/queue.h"
#include "control/state.h"
#include "util/text.h"
#include "gen/genrun.h"
#include "lib/fakeworld.h"
#include "lib/workdir.h"

namespace kxtest {

class FastLoop : public testing::Test {
public:
    fs::path old, dir;
    FakeWorld fw;
    kx::World world = fw.env();  // the loop's world (k->W): fw's, the keyboard scripted over it
    std::unique_ptr<kx::Kavex> k = std::make_unique<kx::Kavex>(world);
    int winr[3] = {-1, -1, -1};  // read ends: pending, processed, log
    int keyfd = -1;              // the keyboard source's read end, as the loop knows it
    bool sendquit = true;        // QUIT comes from the keyboard once the loop is idle
    // Lines the keyboard sends once the clock has reached their time, in order.
    std::deque<std::pair<double, std::string>> typed;
    int quits = 0;               // how often it came
    std::string out;             // standard output of the last run
    std::string windows[3];      // what each window was sent in the last run

    void SetUp() override {
        old = fs::current_path();
        dir = scratchdir("kxfastloop");
        copyinstallation(dir);
        for (const char* d : {"PS", "RadialShow", "RadialAnalyse", "data"}) fs::create_directory(dir / d);
        fs::current_path(dir);
        k->Setup.Path = k->Setup.BGPath = (dir / "data").string() + "/";
        k->Setup.PixelSize = 7.5;
        fw.maxsleeps = 100000;
        world = fw.env();
        k->Xv.TimeMarkXV = fw.now;
        kx::OutWindow* w[3] = {&k->Loop.Windows.FdCpet, &k->Loop.Windows.FdCprt, &k->Loop.Windows.FdCNut};
        for (int i = 0; i < 3; ++i) {
            int p[2];
            ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
            winr[i] = p[0];
            w[i]->fd = p[1];
            w[i]->name = "window " + std::to_string(i);
        }
        // Real descriptors (quit closes them); what they give is scripted.
        for (std::vector<int>* s : {&k->Loop.Sources.FdHw, &k->Loop.Sources.FdCw, &k->Loop.Sources.FdCk})
            *s = {::open("/dev/null", O_RDONLY | O_CLOEXEC), ::open("/dev/null", O_RDONLY | O_CLOEXEC)};
        keyfd = k->Loop.Sources.FdCk[1];
        world.readfd = [this, scripted = world.readfd](int fd) {
            kx::Text t = scripted(fd);
            if (fd == keyfd && !typed.empty() && fw.now >= typed.front().first) {
                t += typed.front().second;
                typed.pop_front();
            }
            if (fd == keyfd && t.empty() && typed.empty() && sendquit && idle()) {
                ++quits;
                return kx::Text("QUIT\n");
            }
            return t;
        };
    }
    void TearDown() override {
        for (int fd : winr) ::close(fd);
        fs::current_path(old);
        fs::remove_all(dir);
    }

    // Nothing queued, nothing arriving, no run list being worked on, no page to print.
    bool idle() const {
        const kx::CmdLoop& l = k->Loop;
        auto blank = [](const kx::Text& t) { return t.find_first_not_of(" \n") == kx::Text::npos; };
        const bool toprint = (l.Runs.ShowPrinting || l.Runs.AnalysePrinting) && kx::settingon(*k, "Print");
        return kx::queueempty(l.Queue) && blank(l.Queue.CmdText) && l.Runs.Numors.empty() && !l.Runs.Waiting &&
               !toprint;
    }

    // The loop from its start state with cmds as the command file's text, until quit.
    void run(const std::string& cmds, const std::function<void()>& prepare = {}) {
        kx::startloop(*k, cmds);
        if (prepare) prepare();
        testing::internal::CaptureStdout();
        try {
            kx::cmdloop(*k);
        } catch (const std::exception& e) {
            out = testing::internal::GetCapturedStdout();
            FAIL() << e.what() << "\nstdout:\n" << out;
        }
        out = testing::internal::GetCapturedStdout();
        for (int i = 0; i < 3; ++i) {
            windows[i].clear();
            char buf[65536];
            for (ssize_t n; (n = ::read(winr[i], buf, sizeof buf)) > 0;) windows[i].append(buf, std::size_t(n));
        }
    }
    const std::string& pending() const { return windows[0]; }
    const std::string& processed() const { return windows[1]; }
    const std::string& logwindow() const { return windows[2]; }

    std::string value(const std::string& item) const { return kx::noblanks(kx::getvalue(k->Tbl, item)); }
    bool has(const std::string& item) const {
        for (const kx::Text& row : k->Tbl.NameTbl.rows)
            if (kx::noblanks(row) == item) return true;
        return false;
    }
    void writerun(const kx::gen::RunSpec& r) { ASSERT_NE(kx::gen::writerun(k->Setup.Path, r), ""); }
    // The clock times of the events that begin with what.
    std::vector<double> times(const std::string& what) const {
        std::vector<double> t;
        for (const auto& [at, e] : fw.events)
            if (e.rfind(what, 0) == 0) t.push_back(at);
        return t;
    }
    // The events that begin with one of whats, in order, without their times.
    std::vector<std::string> order(const std::vector<std::string>& whats) const {
        std::vector<std::string> o;
        for (const auto& ev : fw.events)
            for (const std::string& w : whats)
                if (ev.second.rfind(w, 0) == 0) o.push_back(ev.second);
        return o;
    }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

}  // namespace kxtest
