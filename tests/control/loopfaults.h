// The fault-point fixture: the command loop on the fake world in a fresh
// working directory, with the real sed, cat, qtf2ps, cp and gzip, and the
// fault harness over it: a good run's steps counted, then the commands made
// again with each step failed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

#include "analyse/pairscene.h"
#include "control/fastloop.h"
#include "control/state.h"
#include "lib/faultharness.h"
#include "lib/realworld.h"
#include "wholefiles/leftovers.h"
#include "platform/processes.h"
#include "wholefiles/sets.h"
#include "reduce/refstate.h"
#include "util/shelltext.h"
#include "util/tempname.h"

namespace kxtest {

namespace fs = std::filesystem;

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
inline std::string nextstart() { return realstart(); }

class LoopFaults : public FastLoop {
protected:
    const std::string cmds = "set Log on\nset PsKeep = All\nset IqKeepShow on\nshow 9001\n";

    // The steps made so far, the scratch folder's name taken out.
    std::vector<std::string> steps() const { return FaultHarness::named(fw, dir); }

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

    // The commands on the loop; what they said.
    FaultRun ran(const std::string& commands) {
        run(commands);
        return {out, logwindow(), ""};
    }
    // The first word of each line the last run processed, lower-cased as the lookup does.
    std::vector<std::string> processedwords() const {
        std::vector<std::string> words;
        std::istringstream lines(processed());
        for (std::string line; std::getline(lines, line);)
            words.push_back(kx::tolower(line.substr(0, line.find(' '))));
        return words;
    }

    // Walks the slice of a loop. The good run must have run each command word
    // that the row is registered for, beyond what its lead ran: a row walks
    // the words it covers.
    void walk(FaultLoop loop, const FaultSlice& slice) {
        if (!slice.words.empty()) {
            auto leadwords = std::make_shared<std::vector<std::string>>();
            if (loop.lead)
                loop.lead = [this, lead = loop.lead, leadwords] {
                    lead();
                    *leadwords = processedwords();
                };
            loop.good = [this, good = loop.good, leadwords, words = slice.words](const std::vector<std::string>& steps,
                                                                                 const FaultRun& r) {
                const std::vector<std::string> ran = processedwords();
                for (const std::string& w : words)
                    EXPECT_GT(std::count(ran.begin(), ran.end(), w), std::count(leadwords->begin(), leadwords->end(), w))
                        << "the row walks no " << w << " of its own; it ran:\n" << processed();
                if (good) good(steps, r);
            };
        }
        FaultHarness(fw, dir).walk(loop, slice);
    }
};

}  // namespace kxtest
