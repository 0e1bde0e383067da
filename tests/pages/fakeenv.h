// A viewer environment for unit tests: a clock that moves only when slept on
// (or when a test moves it), a process lookup that answers from a script, and
// a shell that records its commands instead of running them.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "pages/viewers.h"
#include "util/sys.h"

namespace kxtest {

struct FakeWorld {
    double now = 1000;
    std::vector<double> sleeps;
    std::vector<std::string> commands;
    std::vector<std::string> lookups;
    std::deque<std::vector<long>> answers;  // one per lookup; none left: the last one again
    std::vector<long> last;
    bool runreal = false;  // run the shell commands for real as well

    kx::XvEnv env() {
        kx::XvEnv e;
        e.clock = [this] { return now; };
        e.sleep = [this](double s) { sleeps.push_back(s); now += s; };
        e.getprocn = [this](const kx::Text& t) {
            lookups.push_back(t);
            if (!answers.empty()) {
                last = answers.front();
                answers.pop_front();
            }
            return last;
        };
        e.shell = [this](const kx::Text& c) {
            commands.push_back(c);
            return runreal ? kx::shell(c) : 0;
        };
        return e;
    }
};

}  // namespace kxtest
