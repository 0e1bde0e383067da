// One fault loop for every command that writes: given the preparation, the
// commands and the command's own checks, it runs the good commands, counts
// their steps on the fake world, and makes them again with each step failed
// in each way (before it runs, after it ran with half its output left, from
// it on). After every failed run it checks what holds for every writer:
// each file it writes is the good run's or the old one, whole, or absent and
// said; the failure is said; what memory holds agrees with the files; and
// the next start leaves nothing of ours. A loop's steps can be walked in
// slices (one kind, a range of its steps), each a test of its own, so that
// the slices run side by side.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "lib/fakeworld.h"
#include "lib/faultrows.h"
#include "lib/realworld.h"
#include "wholefiles/leftovers.h"
#include "wholefiles/sets.h"
#include "util/tempname.h"

namespace kxtest {

using Fault = FakeWorld::Fault;

const std::pair<Fault, const char*> kinds[] = {
    {Fault::Before, "before it runs"}, {Fault::After, "after it ran, half its output left"}, {Fault::From, "from it on"}};
inline const char* kindword(std::size_t kind) {
    const char* const names[] = {"Before", "After", "From"};
    return names[kind];
}

// What one run of the commands said.
struct FaultRun {
    std::string out, window, err;  // standard output, the log window, standard error
    bool says(const std::string& part) const {
        return out.find(part) != std::string::npos || window.find(part) != std::string::npos ||
               err.find(part) != std::string::npos;
    }
    std::string diag() const {
        return "\n--- stdout\n" + out + "\n--- log window\n" + window + "\n--- stderr\n" + err;
    }
};

// The step a failed run failed, and how.
struct FaultStep {
    std::size_t n = 0;  // from 1
    std::string name;   // as steps() names it
    Fault fault = Fault::Before;
};

// Each file as it is (decompressed where it is kept compressed); absent ones left out.
using FileTexts = std::map<std::string, std::string>;

// One loop: what it prepares, runs and checks beside what the harness checks.
struct FaultLoop {
    // Reference values the checks need, made once before the walk (not counted).
    std::function<void()> once;
    // A fresh state with every file in place as before the commands.
    std::function<void()> prepare;
    // The commands that only lead up to the ones under test: their steps are
    // not failed. Memory after them (the files old) is the old memory.
    std::function<void()> lead;
    // The lead's commands and then the ones under test; what they said on
    // standard output and in the log window.
    std::function<FaultRun()> commands;
    // Which of the good run's steps are failed (all when not set).
    std::function<bool(const std::string&)> fails;

    // The files the commands write, read as they are now.
    std::function<FileTexts()> files;
    // They are a set: without a record of renames, old or new as a whole.
    bool set = false;
    // The next start finishes what the commands left: it leaves the good run's files.
    bool finishes = false;
    // A file that is not the good run's (the old one, or absent) is said so;
    // when not set, whatever says the failure says it.
    std::function<bool(const std::string& file, const FaultRun&)> filesaid;
    // Files made in place, as the pages that the viewers watch are rewritten:
    // one said not made may be left as far as it was made.
    std::function<bool(const std::string& file)> inplace;
    // The failure is said (a step the use exempts counts as said).
    std::function<bool(const FaultStep&, const FaultRun&)> failuresaid;
    // What memory says a file that the commands wrote holds (nullopt: memory
    // holds none of it, and a written file is the good run's).
    std::function<std::optional<std::string>(const std::string& file)> holds;
    // What memory holds of the files, as text: the good run's with the files
    // new, the old memory with them old; with a record of renames that stays,
    // one or the other as a whole (the use's checks say which is said).
    std::function<std::string()> memory;

    // The use's own checks: of the good run, of each failed run, and after its next start.
    std::function<void(const std::vector<std::string>& steps, const FaultRun&)> good;
    std::function<void(const FaultStep&, const FaultRun&)> check;
    std::function<void(const FaultStep&, const FaultRun&, const std::string& started)> after;
    // The next start, as kavex makes it; what it said (by default in the real world).
    std::function<std::string()> nextstart;
};

// One slice of a loop: one kind of fault (or every kind) and one of parts
// ranges of its steps.
struct FaultSlice {
    std::string row;
    std::size_t kind = std::size(kinds);  // every kind
    std::size_t part = 0, parts = 1;
    std::vector<std::string> words;  // the command words the row walks (lib/faultrows.h)
};
inline std::ostream& operator<<(std::ostream& o, const FaultSlice& s) {
    return o << s.row << " " << (s.kind < std::size(kinds) ? kindword(s.kind) : "every kind") << " " << s.part + 1
             << "/" << s.parts;
}
// The slices of a row: every kind apart, each in parts ranges of its steps.
inline std::vector<FaultSlice> slices(const FaultRow& r) {
    std::vector<FaultSlice> all;
    for (std::size_t kind = 0; kind < std::size(kinds); ++kind)
        for (std::size_t part = 0; part < r.parts; ++part)
            all.push_back({r.row, kind, part, r.parts, std::vector<std::string>(r.words.begin(), r.words.end())});
    return all;
}
// The slices of every row that the registry gives to this program's fixture.
inline std::vector<FaultSlice> slices(const std::string& program, const std::string& fixture) {
    std::vector<FaultSlice> all;
    for (const FaultRow& r : faultrows())
        if (program == r.program && fixture == r.fixture)
            for (FaultSlice& s : slices(r)) all.push_back(std::move(s));
    return all;
}
// A slice's name as its test is named.
inline std::string slicenameof(const FaultSlice& s) {
    std::string name = s.row + "_" + (s.kind < std::size(kinds) ? kindword(s.kind) : "Every");
    if (s.parts > 1) name += "_" + std::to_string(s.part + 1) + "of" + std::to_string(s.parts);
    return name;
}
inline std::string slicename(const testing::TestParamInfo<FaultSlice>& info) { return slicenameof(info.param); }

// The next start in the real world: a record of renames finished, the
// temporaries an ended session left removed. What it said.
inline std::string realstart() {
    testing::internal::CaptureStdout();
    kx::finishleftovers(realworld());
    return testing::internal::GetCapturedStdout();
}

// Our temporary files and workbenches in the session folders below dir.
inline std::vector<std::string> ourleft(const std::filesystem::path& dir) {
    std::vector<std::string> found;
    for (const std::string& sub : kx::sessionfolders()) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir / sub, ec)) {
            const std::string n = e.path().filename().string();
            if (kx::tempfileshape(n) || kx::tempfoldershape(n)) found.push_back(sub.empty() ? n : sub + "/" + n);
        }
    }
    return found;
}

class FaultHarness {
public:
    FaultHarness(FakeWorld& fw, const std::filesystem::path& dir) : fw(fw), dir(dir) {}

    // The steps made so far, the scratch folder's name taken out and our
    // temporaries' names, made afresh every time, the same.
    static std::vector<std::string> named(const FakeWorld& fw, const std::filesystem::path& dir) {
        std::vector<std::string> all = fw.stepnames;
        const std::string d = dir.string();
        static const std::regex temp("kavex-temp-[A-Za-z0-9]{6}");
        for (std::string& s : all) {
            for (std::size_t p; (p = s.find(d)) != std::string::npos;) s.replace(p, d.size(), "DIR");
            s = std::regex_replace(s, temp, "kavex-temp-X");
        }
        return all;
    }
    std::vector<std::string> steps() const { return named(fw, dir); }

    // The good run, then every step of the slice failed in turn.
    void walk(const FaultLoop& f, const FaultSlice& slice) {
        if (f.once) f.once();
        if (testing::Test::HasFatalFailure()) return;
        std::size_t lead = 0;
        std::string oldmemory;
        if (f.lead) {
            f.prepare();
            fw.countsteps = true;
            f.lead();
            if (testing::Test::HasFatalFailure()) return;
            lead = steps().size();
            if (f.memory) oldmemory = f.memory();
        }
        f.prepare();
        old = f.files();
        if (f.memory && !f.lead) oldmemory = f.memory();
        fw.countsteps = true;
        const FaultRun goodrun = run(f);
        if (testing::Test::HasFatalFailure()) return;
        const std::vector<std::string> goodsteps = steps();
        good = f.files();
        const std::string goodmemory = f.memory ? f.memory() : "";
        ASSERT_GT(goodsteps.size(), lead) << "the commands make no step of their own" << goodrun.diag();
        if (f.good) f.good(goodsteps, goodrun);
        if (testing::Test::HasFatalFailure()) return;

        std::vector<std::size_t> failed;
        for (std::size_t n = lead + 1; n <= goodsteps.size(); ++n)
            if (!f.fails || f.fails(goodsteps[n - 1])) failed.push_back(n);
        const std::size_t from = failed.size() * slice.part / slice.parts,
                          to = failed.size() * (slice.part + 1) / slice.parts;
        std::cout << slice << ": steps " << lead + 1 << " to " << goodsteps.size() << ", " << failed.size()
                  << " failed, " << to - from << " of them in this slice\n";
        for (std::size_t kind = 0; kind < std::size(kinds); ++kind) {
            if (slice.kind < std::size(kinds) && kind != slice.kind) continue;
            for (std::size_t i = from; i < to; ++i) {
                const FaultStep step{failed[i], goodsteps[failed[i] - 1], kinds[kind].first};
                SCOPED_TRACE("fault point " + std::to_string(step.n) + " (" + kinds[kind].second + "): " + step.name);
                failone(f, step, oldmemory, goodmemory);
                if (testing::Test::HasFatalFailure()) return;
            }
        }
    }

private:
    FakeWorld& fw;
    const std::filesystem::path& dir;  // the fixture's, made afresh for every run
    FileTexts old, good;

    FaultRun run(const FaultLoop& f) {
        testing::internal::CaptureStderr();
        FaultRun r = f.commands();
        r.err = testing::internal::GetCapturedStderr();
        return r;
    }
    bool record() const { return std::filesystem::exists(dir / kx::RenameRecord); }

    void failone(const FaultLoop& f, const FaultStep& step, const std::string& oldmemory,
                 const std::string& goodmemory) {
        f.prepare();
        fw.countsteps = true;
        fw.failstep = int(step.n);
        fw.fault = step.fault;
        const FaultRun r = run(f);
        if (testing::Test::HasFatalFailure()) return;
        const std::vector<std::string> made = steps();
        ASSERT_GE(made.size(), step.n) << "the steps of a run changed" << r.diag();
        ASSERT_EQ(made[step.n - 1], step.name) << "the steps of a run changed" << r.diag();
        const std::string diag = r.diag();
        const auto failuresaid = [&] { return !f.failuresaid || f.failuresaid(step, r); };
        const auto filesaid = [&](const std::string& name) { return f.filesaid ? f.filesaid(name, r) : failuresaid(); };

        // Each file the good run's or the old one, whole, or absent and said.
        const FileTexts now = f.files();
        std::set<std::string> names;
        for (const FileTexts* m : std::initializer_list<const FileTexts*>{&now, &old, &good})
            for (const auto& [name, text] : *m) names.insert(name);
        for (const std::string& name : names) {
            const bool hadold = old.count(name), hadgood = good.count(name);
            if (!now.count(name)) {
                EXPECT_FALSE(hadold) << name << " is gone, the old one lost" << diag;
                EXPECT_TRUE(filesaid(name)) << name << " is gone unsaid" << diag;
                continue;
            }
            // Written, a file is the good run's or, where memory holds all of
            // it, what memory holds (which a failure before may have changed).
            const std::string& text = now.at(name);
            const std::optional<std::string> inmemory = f.holds ? f.holds(name) : std::nullopt;
            const bool isold = hadold && text == old.at(name);
            const bool isnew = inmemory ? text == *inmemory : hadgood && text == good.at(name);
            const bool madesofar = f.inplace && f.inplace(name) && filesaid(name);
            EXPECT_TRUE(isnew || isold || madesofar)
                << name << " is neither " << (inmemory ? "what memory holds" : "the good run's")
                << " nor the old one, whole:\n"
                << text.substr(0, 300) << diag;
            if (!isnew) {
                EXPECT_TRUE(filesaid(name)) << name << (isold ? " is the old one" : " is not what was written")
                                            << ", unsaid" << diag;
            }
        }
        const bool recorded = record();
        if (f.set && !recorded) {
            EXPECT_TRUE(now == good || now == old) << "a mixed set without its record" << diag;
        }

        // Every failure said.
        EXPECT_TRUE(failuresaid()) << "the failure is not said" << diag;

        // Memory agrees with the files.
        if (f.memory) {
            const std::string inmemory = f.memory();
            if (recorded) {
                EXPECT_TRUE(inmemory == oldmemory || inmemory == goodmemory)
                    << "memory is neither old nor new, the set left to its record:\n" << inmemory << diag;
            } else if (now == good) {
                EXPECT_EQ(inmemory, goodmemory) << "memory is not what the files hold" << diag;
            } else if (now == old) {
                EXPECT_EQ(inmemory, oldmemory) << "memory is not what the files hold" << diag;
            }
        }

        if (f.check) f.check(step, r);
        if (testing::Test::HasFatalFailure()) return;

        // The next start leaves nothing of ours; without a record it changes none of the files.
        const std::string started = f.nextstart ? f.nextstart() : realstart();
        const std::string afterdiag = diag + "\n--- next start\n" + started;
        const FileTexts after = f.files();
        if (!recorded) {
            EXPECT_EQ(after, now) << "the next start changed a file" << afterdiag;
        }
        if (f.set) {
            EXPECT_TRUE(after == good || after == old) << "a mixed set" << afterdiag;
        }
        if (f.finishes) {
            EXPECT_EQ(after, good) << "the next start did not finish the set" << afterdiag;
        }
        if (recorded) {
            for (const auto& [name, text] : after)
                EXPECT_TRUE((good.count(name) && good.at(name) == text) || (old.count(name) && old.at(name) == text))
                    << name << " is neither the good run's nor the old one after the next start" << afterdiag;
        }
        EXPECT_FALSE(record()) << "the record of renames stays after the next start" << afterdiag;
        EXPECT_EQ(ourleft(dir), std::vector<std::string>{}) << "the next start left ours" << afterdiag;
        if (f.after) f.after(step, r, started);
    }
};

// A file's text, or none when it is not there.
inline std::optional<std::string> textof(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace kxtest
