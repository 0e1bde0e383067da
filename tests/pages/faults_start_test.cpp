// Fault points of what finishes a set of map files that a killed session was
// renaming: getmaps in a session, and the start, which also removes the
// temporaries an ended session left. A good run's steps (renames, folder
// syncs, removals, reads by name) are counted; then each step is failed in
// turn, before it runs, after it ran (done and said failed) and from it on.
// The set must be the old or the new one as a whole, or its record still
// there and said; the maps in memory those the files hold; every failure
// said; and the next start must leave the new set and nothing of ours.
#include <algorithm>
#include <cmath>

#include "pagefaults.h"
#include "reduce/mapfiles.h"

namespace {

using namespace kxtest;

// The set a killed deteff leaves: the new maps in their temporary files and
// the record of their renames, the first of them done or not.
const std::vector<std::string> setfiles = {"refc.map", "wmaskc.map", "detector.map"};

std::string oldmap(std::size_t i) { return std::to_string(i + 1) + " 0\n0 " + std::to_string(i + 1) + "\n"; }
std::string newmap(std::size_t i) { return std::to_string(i + 11) + " 1\n1 " + std::to_string(i + 11) + "\n"; }

const struct KilledSet {
    const char* what;
    std::size_t renamed;  // the renames done before the kill
} killedsets[] = {
    {"killed before its first rename", 0},
    {"killed after its first rename", 1},
};

std::vector<std::string> setnow(const fs::path& dir) {
    std::vector<std::string> texts;
    for (const std::string& f : setfiles) texts.push_back(FastLoop::slurp(dir / f));
    return texts;
}
std::vector<std::string> newset() { return {newmap(0), newmap(1), newmap(2)}; }

void killedset(std::size_t renamed) {
    const kx::World& real = kxtest::realworld();
    std::vector<kx::PendingRename> pending;
    for (std::size_t i = 0; i < setfiles.size(); ++i) {
        std::ofstream(setfiles[i]) << oldmap(i);
        kx::Text temp;
        kx::Descriptor dropped;  // as by the kill
        ASSERT_EQ(real.puttemp(setfiles[i], newmap(i), std::nullopt, true, temp, dropped), 0);
        pending.push_back({temp, setfiles[i], static_cast<off_t>(newmap(i).size())});
    }
    ASSERT_EQ(kx::writerenames(".", pending, real), 0);
    for (std::size_t i = 0; i < renamed; ++i) ASSERT_EQ(real.rename(pending[i].temp, pending[i].target), 0);
}

// Our temporaries (files and workbenches) in the session folders.
std::vector<std::string> ourtemps(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& sub : kx::sessionfolders())
        for (const auto& e : fs::directory_iterator(dir / sub)) {
            const std::string n = e.path().filename().string();
            if (kx::tempfileshape(n) || kx::tempfoldershape(n)) found.push_back(sub.empty() ? n : sub + "/" + n);
        }
    return found;
}

bool samemap(const std::optional<kx::Num>& a, const std::optional<kx::Num>& b) {
    return a.has_value() == b.has_value() && (!a || (a->shape == b->shape && a->v == b->v));
}

class StartFaults : public PageFaults {
protected:
    std::string err;  // standard error of the last run

    // getmaps in a fresh loop over a killed set, with step n failed as fault says (n 0: none).
    void getmaps(const KilledSet& c, std::size_t n = 0, Fault fault = Fault::Before) {
        fresh();
        killedset(c.renamed);
        fw.countsteps = true;
        fw.failstep = int(n);
        fw.fault = fault;
        testing::internal::CaptureStderr();
        run("getmaps\n");
        err = testing::internal::GetCapturedStderr();
    }

    // The start over a killed set and leftovers, through env.
    void start(const kx::World& env) {
        testing::internal::CaptureStdout();
        kx::finishleftovers(env);
        out = testing::internal::GetCapturedStdout();
    }

    // The set is new once its record is gone; a record that stays is said,
    // its temporary files kept to finish it from.
    void neworrecordsaid(const std::string& diag) {
        if (fs::exists(dir / kx::RenameRecord)) {
            EXPECT_TRUE(contains(out, "; .kxrenames stays, the set is finished from it at the next start "
                                      "or by getmaps\n") ||
                        contains(out, ".kxrenames cannot be removed\n") ||
                        contains(out, " ... kavex: .kxrenames not removed: "))
                << diag;
        } else {
            EXPECT_EQ(setnow(dir), newset()) << "the record is gone, the set is not new" << diag;
        }
    }

    // The maps in memory are those the files hold (each read as getmaps reads it), or unset.
    void memoryisfiles(const std::string& diag) {
        const struct {
            const std::optional<kx::Num>& map;
            const char* file;
            bool floor;
        } maps[] = {{k->Refs.C.ECSMap, "ecsc.map", true}, {k->Refs.O.ECSMap, "ecso.map", true},
                    {k->Eff.EffDet, "detector.map", false}, {k->Refs.C.RefMap, "refc.map", false},
                    {k->Refs.O.RefMap, "refo.map", false},  {k->Refs.C.WMask, "wmaskc.map", true},
                    {k->Refs.O.WMask, "wmasko.map", true}};
        for (const auto& m : maps) {
            if (!m.map) {
                // Unset only when its read failed, and that is said.
                EXPECT_TRUE(contains(err, std::string(" ... readnum: ") + m.file + " Input/output error"))
                    << m.file << diag;
                continue;
            }
            std::optional<kx::Num> file = kx::readnumtext(slurp(dir / m.file), m.file);
            if (file && m.floor)
                for (double& x : file->v) x = std::floor(x);
            EXPECT_TRUE(samemap(m.map, file)) << m.file << " in memory is not what the file holds" << diag;
        }
        EXPECT_EQ(k->Run.Mask.has_value(), k->Eff.EffDet.has_value()) << diag;
    }

    // The next start, in the real world: the new set, no record, nothing of ours left.
    void nextstart(const std::string& diag) {
        const kx::World& real = kxtest::realworld();
        start(real);
        EXPECT_EQ(setnow(dir), newset()) << diag << "\n--- next start\n" << out;
        EXPECT_FALSE(fs::exists(dir / kx::RenameRecord)) << diag << "\n--- next start\n" << out;
        EXPECT_EQ(ourtemps(dir), std::vector<std::string>{}) << diag << "\n--- next start\n" << out;
    }
};

TEST_F(StartFaults, EachStepOfGetmapsOverAKilledSetFailedInEachWayLeavesTheSetWholeOrItsRecordSaid) {
    for (const KilledSet& c : killedsets) {
        SCOPED_TRACE(c.what);
        getmaps(c);
        const std::vector<std::string> good_steps = steps();
        ASSERT_EQ(setnow(dir), newset()) << out << err;
        ASSERT_FALSE(fs::exists(dir / kx::RenameRecord));
        ASSERT_TRUE(contains(out, " ... kavex: finished writing refc.map, wmaskc.map, detector.map, a set an earlier "
                                  "run was stopped in (" + std::to_string(3 - c.renamed) + " of 3 replaced now)\n"))
            << out;
        memoryisfiles(out + err);
        std::size_t renames = 0;
        for (const std::string& s : good_steps) renames += s.rfind("rename ", 0) == 0;
        ASSERT_EQ(renames, 3 - c.renamed);

        for (const auto& [fault, kind] : kinds)
            for (std::size_t n = 1; n <= good_steps.size(); ++n) {
                const std::string step = good_steps[n - 1];
                SCOPED_TRACE("fault point " + std::to_string(n) + " (" + kind + "): " + step);
                getmaps(c, n, fault);
                ASSERT_EQ(steps().at(n - 1), step) << "the steps of a run changed";
                const std::string diag = said() + "\n--- stderr\n" + err;
                neworrecordsaid(diag);
                // The failure is said, with its reason.
                EXPECT_TRUE(contains(out, "Input/output error") || contains(err, "Input/output error") ||
                            contains(out, ".kxrenames cannot be removed\n"))
                    << "the failure is not said" << diag;
                memoryisfiles(diag);
                nextstart(diag);
            }
    }
}

// A start over a killed set and the temporaries an ended session left in
// each session folder, a workbench among them. The user's own files beside
// them, of names like ours but for the mark, are never touched.
TEST_F(StartFaults, EachStepOfAStartFailedInEachWayLeavesEveryFileWholeOrSaidAndTheNextStartEndsIt) {
    const std::vector<std::string> leftovers = {".detector.map.kavex-temp-000000", "PS/.m001001.qtf.kavex-temp-zZ09aA",
                                                "RadialShow/.q001001.qi.kavex-temp-k2L3m4",
                                                "RadialAnalyse/.q001002.qi.kavex-temp-Ab3dE9"};
    const std::string bench = "PS/.kxkeep.kavex-temp-Q1w2E3";
    const std::vector<std::string> mine = {".detector.map.kavex-tmp-000000", "PS/m001001.qtf.gz", ".notes"};
    const auto prepare = [&](const KilledSet& c) {
        fresh();
        killedset(c.renamed);
        for (const std::string& l : leftovers) std::ofstream(dir / l) << "part of " << l << "\n";
        fs::create_directory(dir / bench);
        for (const char* f : {"q001001.qi", "m001001.qtf"}) std::ofstream(dir / bench / f) << "part\n";
        for (const std::string& m : mine) std::ofstream(dir / m) << "mine\n";
    };
    for (const KilledSet& c : killedsets) {
        SCOPED_TRACE(c.what);
        prepare(c);
        fw.countsteps = true;
        start(k->W);
        const std::vector<std::string> good_steps = steps();
        ASSERT_EQ(setnow(dir), newset()) << out;
        ASSERT_EQ(ourtemps(dir), std::vector<std::string>{}) << out;
        for (const std::string& l : leftovers)
            EXPECT_TRUE(contains(out, " ... kavex: removed " + l + ", a temporary file an ended session left\n")) << out;
        EXPECT_TRUE(contains(out, " ... kavex: removed " + bench + ", a temporary folder an ended session left\n")) << out;
        EXPECT_EQ(std::count(good_steps.begin(), good_steps.end(), "removedir PS/.kxkeep.kavex-temp-X"), 1);

        for (const auto& [fault, kind] : kinds)
            for (std::size_t n = 1; n <= good_steps.size(); ++n) {
                const std::string step = good_steps[n - 1];
                SCOPED_TRACE("fault point " + std::to_string(n) + " (" + kind + "): " + step);
                prepare(c);
                fw.countsteps = true;
                fw.failstep = int(n);
                fw.fault = fault;
                start(k->W);
                ASSERT_EQ(steps().at(n - 1), step) << "the steps of a start changed";
                const std::string diag = "\n--- stdout\n" + out;

                // The set: new, or its record still there and said, its temporary files kept.
                neworrecordsaid(diag);
                // A leftover is gone, or still there and said.
                for (const std::string& l : leftovers) {
                    const bool gone = !fs::exists(dir / l);
                    const bool removed = contains(out, " ... kavex: removed " + l + ", "),
                               notremoved = contains(out, " ... kavex: " + l + " not removed: ");
                    EXPECT_TRUE(gone ? removed || notremoved : notremoved && !removed) << l << diag;
                }
                const bool benchsaid = contains(out, " ... kavex: " + bench + " not removed: ");
                EXPECT_TRUE(fs::exists(dir / bench) ? benchsaid
                                                    : benchsaid || contains(out, " ... kavex: removed " + bench + ", "))
                    << bench << diag;
                // The failure is said, with its reason (a record that stays needs none).
                EXPECT_TRUE(contains(out, "Input/output error") || contains(out, ".kxrenames cannot be removed\n"))
                    << "the failure is not said" << diag;
                for (const std::string& m : mine) EXPECT_EQ(slurp(dir / m), "mine\n") << m << diag;

                nextstart(diag);
                for (const std::string& m : mine) EXPECT_EQ(slurp(dir / m), "mine\n") << m << diag;
            }
    }
}

// The looks, holds and reads of the record of renames, each failed in each
// way in a start: over a killed set, and over one whose record stays since
// the disk refuses a rename of it (so that the clean-up reads the record and
// looks at its entries too). Every such failure is said; each map is old or
// new; the record goes only with the set new, and the temporaries it still
// needs stay with it, so that the next start finishes the set.
TEST_F(StartFaults, EachLookAndReadOfTheRecordFailedInEachWayIsSaidAndLeavesTheSetToBeFinished) {
    const std::string leftover = ".detector.map.kavex-temp-000000";  // no record names it
    const std::vector<std::string> mine = {".detector.map.kavex-tmp-000000", ".notes"};
    const struct {
        const char* what;
        std::size_t renamed;
        bool refused;  // the disk refuses the rename of detector.map
    } cases[] = {
        {"killed before its first rename", 0, false},
        {"killed after its first rename", 1, false},
        {"a rename refused, the record stays", 0, true},
    };
    const auto isnew = [](const std::string& step) {
        return step.rfind("check ", 0) == 0 || step.rfind("hold ", 0) == 0 || step == "read .kxrenames";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto prepare = [&] {
            fresh();
            killedset(c.renamed);
            std::ofstream(dir / leftover) << "part of " << leftover << "\n";
            for (const std::string& m : mine) std::ofstream(dir / m) << "mine\n";
        };
        const auto world = [&] {
            kx::World env = k->W;
            if (c.refused)
                env.rename = [real = k->W.rename](const kx::Text& from, const kx::Text& to) {
                    return to == "detector.map" ? EBUSY : real(from, to);
                };
            return env;
        };
        prepare();
        fw.countsteps = true;
        start(world());
        const std::vector<std::string> good_steps = steps();
        ASSERT_EQ(fs::exists(dir / kx::RenameRecord), c.refused) << out;
        // The clean-up reads a record that stays, and looks at each of its entries.
        ASSERT_EQ(std::count(good_steps.begin(), good_steps.end(), "read .kxrenames"), c.refused ? 2 : 1) << out;
        ASSERT_GT(std::count_if(good_steps.begin(), good_steps.end(),
                                [](const std::string& s) { return s.rfind("hold ", 0) == 0; }),
                  0);

        for (const auto& [fault, kind] : kinds)
            for (std::size_t n = 1; n <= good_steps.size(); ++n) {
                const std::string step = good_steps[n - 1];
                if (!isnew(step)) continue;
                SCOPED_TRACE("fault point " + std::to_string(n) + " (" + kind + "): " + step);
                prepare();
                fw.countsteps = true;
                fw.failstep = int(n);
                fw.fault = fault;
                start(world());
                ASSERT_EQ(steps().at(n - 1), step) << "the steps of a start changed";
                const std::string diag = "\n--- stdout\n" + out;

                EXPECT_TRUE(contains(out, "Input/output error")) << "the failure is not said" << diag;
                const std::vector<std::string> now = setnow(dir);
                for (std::size_t i = 0; i < setfiles.size(); ++i)
                    EXPECT_TRUE(now[i] == oldmap(i) || now[i] == newmap(i)) << setfiles[i] << ": " << now[i] << diag;
                if (fs::exists(dir / kx::RenameRecord))
                    EXPECT_TRUE(contains(out, "; .kxrenames stays, the set is finished from it at the next start "
                                              "or by getmaps\n"))
                        << diag;
                else
                    EXPECT_EQ(now, newset()) << "the record is gone, the set is not new" << diag;
                // The leftover is gone, or still there and said.
                EXPECT_TRUE(fs::exists(dir / leftover) ? contains(out, " ... kavex: " + leftover + " not removed: ")
                                                       : contains(out, " ... kavex: removed " + leftover + ", "))
                    << diag;
                for (const std::string& m : mine) EXPECT_EQ(slurp(dir / m), "mine\n") << m << diag;

                nextstart(diag);
                for (const std::string& m : mine) EXPECT_EQ(slurp(dir / m), "mine\n") << m << diag;
            }
    }
}

}  // namespace
