// The fault-point fixture: the command loop on the fake world in a fresh
// working directory, with the real sed, cat, qtf2ps, cp and gzip; a good run's
// steps counted, then the commands made again with one step failed.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "analyse/pairscene.h"
#include "control/fastloop.h"
#include "control/state.h"
#include "lib/realworld.h"
#include "platform/leftovers.h"
#include "platform/processes.h"
#include "platform/sets.h"
#include "reduce/refstate.h"
#include "util/shelltext.h"
#include "util/tempname.h"

namespace kxtest {

using Fault = kxtest::FakeWorld::Fault;
namespace fs = std::filesystem;

const std::pair<Fault, const char*> kinds[] = {
    {Fault::Before, "before it runs"}, {Fault::After, "after it ran, half its output left"}, {Fault::From, "from it on"}};
// The name of a test instance that walks one kind of fault, kinds[param].
inline std::string kindname(const testing::TestParamInfo<std::size_t>& info) {
    const char* const names[] = {"Before", "After", "From"};
    return names[info.param];
}

inline std::size_t count(const std::string& s, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + part.size())) ++n;
    return n;
}
inline bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

inline bool endswith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The next start, as kavex makes it: a record of renames finished, the
// temporaries an ended session left removed. What it said.
inline std::string nextstart() {
    testing::internal::CaptureStdout();
    kx::finishleftovers(realworld());
    return testing::internal::GetCapturedStdout();
}

class PageFaults : public FastLoop {
protected:
    const std::string cmds = "set Log on\nset PsKeep = All\nset IqKeepShow on\nshow 9001\n";

    // The steps made so far, the scratch folder's name taken out.
    std::vector<std::string> steps() const {
        std::vector<std::string> all = fw.stepnames;
        for (std::string& s : all)
            for (std::size_t p; (p = s.find(dir.string())) != std::string::npos;) s.replace(p, dir.string().size(), "DIR");
        // Our temporary files and folders are named afresh every time.
        for (std::string& s : all) s = std::regex_replace(s, std::regex("kavex-temp-[A-Za-z0-9]{6}"), "kavex-temp-X");
        return all;
    }

    // A fresh loop in a fresh working directory, with the outside programs run for real.
    void fresh() {
        TearDown();
        k = std::make_unique<kx::Kavex>(world);
        fw = kxtest::FakeWorld{};
        typed.clear();
        quits = 0;
        SetUp();
        fw.realcmd = [](const std::string& c) {
            if (c.find('|') != std::string::npos) return false;  // printing goes nowhere
            for (const char* p : {"sed ", "cat ", "qtf2ps ", "cp ", "gzip "})
                if (c.rfind(p, 0) == 0) return true;
            return false;
        };
        writerun(pairscene::sample(9001));
        // What an earlier run left of the parameter page: a page of this run
        // must never show any of it.
        for (const char* f : {"param1.qtf", "paramfoot.qtf", "param.qtf", "param.ps"})
            std::ofstream(dir / f) << "% run 8999: " << f << "\n";
    }

    // The good run on a fresh loop: its steps and what it keeps.
    void goodrun(std::vector<std::string>& good_steps, std::map<std::string, std::string>& good) {
        fresh();
        fw.countsteps = true;
        run(cmds);
        good_steps = steps();
        good = kept();
    }

    // The commands run again on a fresh loop with step n failed as fault
    // says; the steps up to it must be the good run's.
    void failrun(const std::string& commands, std::size_t n, const std::string& step, Fault fault = Fault::Before,
                 const std::function<void()>& prepare = {}) {
        fresh();
        if (prepare) prepare();
        fw.countsteps = true;
        fw.failstep = int(n);
        fw.fault = fault;
        run(commands);
        ASSERT_EQ(steps().at(n - 1), step) << "the steps of a run changed";
    }
    // What the last run said, for a failure's message.
    std::string said() const { return "\n--- stdout\n" + out + "\n--- log window\n" + logwindow(); }

    // The kept files and what they hold (decompressed); the keep's own
    // folders left behind go to benches.
    std::map<std::string, std::string> kept(std::vector<std::string>* benches = nullptr) {
        std::map<std::string, std::string> files;
        for (const char* d : {"PS", "RadialShow"})
            for (const auto& e : fs::directory_iterator(dir / d)) {
                const std::string name = std::string(d) + "/" + e.path().filename().string();
                if (benches && kx::workbenchname(e.path().filename().string())) {
                    benches->push_back(name);
                    continue;
                }
                files[name] = kx::pipe("gzip -dc " + kx::shellword(e.path().string()), "");
            }
        return files;
    }
};

}  // namespace kxtest
