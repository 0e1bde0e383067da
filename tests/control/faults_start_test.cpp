// Fault points of what finishes a set of map files that a killed session was
// renaming: getmaps in a session, and the start, which also removes the
// temporaries an ended session left. Each is a row of the fault harness: a
// good run's steps (renames, folder syncs, removals, reads by name, the
// looks and reads of the record) are counted; then each step is failed in
// turn, before it runs, after it ran (done and said failed) and from it on;
// so is each opening and listing of a folder and each look at a name that
// the clean-up makes.
// The set must be the old or the new one as a whole, or its record still
// there and said; the maps in memory those the files hold; every failure
// said; and the next start must leave the new set and nothing of ours.
#include <algorithm>
#include <cmath>

#include "control/loopfaults.h"
#include "reduce/mapfiles.h"

namespace {

using namespace kxtest;

// The set a killed deteff leaves: the new maps in their temporary files and
// the record of their renames, the first of them done or not.
const std::vector<std::string> setfiles = {"refc.map", "wmaskc.map", "detector.map"};

std::string oldmap(std::size_t i) { return std::to_string(i + 1) + " 0\n0 " + std::to_string(i + 1) + "\n"; }
std::string newmap(std::size_t i) { return std::to_string(i + 11) + " 1\n1 " + std::to_string(i + 11) + "\n"; }

struct KilledSet {
    const char* row;
    const char* what;
    std::size_t renamed;  // the renames done before the kill
    bool refused;         // the disk refuses the rename of detector.map (the record loop only)
};
const KilledSet killedsets[] = {
    {"before_first_rename", "killed before its first rename", 0, false},
    {"after_first_rename", "killed after its first rename", 1, false},
};
const KilledSet recordcases[] = {
    {"before_first_rename", "killed before its first rename", 0, false},
    {"after_first_rename", "killed after its first rename", 1, false},
    {"rename_refused", "a rename refused, the record stays", 0, true},
};

std::vector<std::string> setnow(const fs::path& dir) {
    std::vector<std::string> texts;
    for (const std::string& f : setfiles) texts.push_back(FastLoop::slurp(dir / f));
    return texts;
}
std::vector<std::string> newset() { return {newmap(0), newmap(1), newmap(2)}; }

void killedset(std::size_t renamed) {
    const kx::World& real = realworld();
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
std::vector<std::string> ourtemps(const fs::path& dir) { return ourleft(dir); }

bool samemap(const std::optional<kx::Num>& a, const std::optional<kx::Num>& b) {
    return a.has_value() == b.has_value() && (!a || (a->shape == b->shape && a->v == b->v));
}

class StartFaults : public LoopFaults, public testing::WithParamInterface<FaultSlice> {
protected:
    std::string err;  // standard error of the last run

    // The start over a killed set and leftovers, through env.
    void start(const kx::World& env) {
        testing::internal::CaptureStdout();
        kx::finishleftovers(env);
        out = testing::internal::GetCapturedStdout();
    }

    // The set is new once its record is gone; a record that stays is said,
    // its temporary files kept to finish it from.
    static bool recordsaid(const std::string& out) {
        return contains(out, "; .kxrenames stays, the set is finished from it at the next start "
                             "or by getmaps\n") ||
               contains(out, ".kxrenames cannot be removed\n") || contains(out, " ... kavex: .kxrenames not removed: ");
    }
    void neworrecordsaid(const std::string& diag) {
        if (fs::exists(dir / kx::RenameRecord)) {
            EXPECT_TRUE(recordsaid(out)) << diag;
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

    // After the next start, in the real world: the new set, no record, nothing of ours left.
    void finished(const std::string& diag, const std::string& started) {
        EXPECT_EQ(setnow(dir), newset()) << diag << "\n--- next start\n" << started;
        EXPECT_FALSE(fs::exists(dir / kx::RenameRecord)) << diag << "\n--- next start\n" << started;
        EXPECT_EQ(ourtemps(dir), std::vector<std::string>{}) << diag << "\n--- next start\n" << started;
    }

    FileTexts set() const {
        FileTexts m;
        for (const std::string& f : setfiles)
            if (const auto t = textof(dir / f)) m[f] = *t;
        return m;
    }

    FaultLoop loop(const std::string& row) {
        for (const KilledSet& c : killedsets)
            if (row == std::string("getmaps_") + c.row) return getmapsloop(c);
        for (const KilledSet& c : killedsets)
            if (row == std::string("start_") + c.row) return startloop(c);
        for (const KilledSet& c : recordcases)
            if (row == std::string("record_") + c.row) return recordloop(c);
        ADD_FAILURE() << "no row " << row;
        return {};
    }

    // getmaps over a killed set: the set whole or its record said, memory what the files hold.
    FaultLoop getmapsloop(const KilledSet& c) {
        FaultLoop f;
        f.prepare = [this, c] {
            fresh();
            killedset(c.renamed);
        };
        f.commands = [this] { return ran("getmaps\n"); };
        f.files = [this] { return set(); };
        f.set = f.finishes = true;
        f.filesaid = [](const std::string&, const FaultRun& r) { return recordsaid(r.out); };
        // The failure is said, with its reason.
        f.failuresaid = [](const FaultStep&, const FaultRun& r) {
            return contains(r.out, "Input/output error") || contains(r.err, "Input/output error") ||
                   contains(r.out, ".kxrenames cannot be removed\n");
        };
        f.good = [this, c](const std::vector<std::string>& good_steps, const FaultRun& r) {
            SCOPED_TRACE(c.what);
            err = r.err;
            ASSERT_EQ(setnow(dir), newset()) << r.diag();
            ASSERT_FALSE(fs::exists(dir / kx::RenameRecord));
            ASSERT_TRUE(contains(r.out, " ... kavex: finished writing refc.map, wmaskc.map, detector.map, a set an "
                                        "earlier run was stopped in (" +
                                            std::to_string(3 - c.renamed) + " of 3 replaced now)\n"))
                << r.out;
            memoryisfiles(r.diag());
            std::size_t renames = 0;
            for (const std::string& s : good_steps) renames += s.rfind("rename ", 0) == 0;
            ASSERT_EQ(renames, 3 - c.renamed);
        };
        f.check = [this, c](const FaultStep&, const FaultRun& r) {
            SCOPED_TRACE(c.what);
            err = r.err;
            neworrecordsaid(r.diag());
            memoryisfiles(r.diag());
        };
        f.after = [this](const FaultStep&, const FaultRun& r, const std::string& started) {
            finished(r.diag(), started);
        };
        return f;
    }

    // A start over a killed set and the temporaries an ended session left in
    // each session folder, a workbench among them. The user's own files beside
    // them, of names like ours but for the mark, are never touched.
    const std::vector<std::string> leftovers = {".detector.map.kavex-temp-000000", "PS/.m001001.qtf.kavex-temp-zZ09aA",
                                                "RadialShow/.q001001.qi.kavex-temp-k2L3m4",
                                                "RadialAnalyse/.q001002.qi.kavex-temp-Ab3dE9"};
    const std::string bench = "PS/.kxkeep.kavex-temp-Q1w2E3";
    const std::vector<std::string> mine = {".detector.map.kavex-tmp-000000", "PS/m001001.qtf.gz", ".notes"};

    // A name as the steps name it (FaultHarness::named).
    static std::string stepname(const std::string& path) { return path.substr(0, path.size() - 6) + "X"; }
    // A temporary left and said as one that the clean-up could not look at:
    // itself, or the folder it is in.
    static bool notlooked(const std::string& out, const std::string& path) {
        const std::size_t slash = path.find('/');
        const std::string folder = slash == std::string::npos ? "this working directory" : path.substr(0, slash);
        return contains(out, " ... kavex: " + path + " not looked at: ") ||
               contains(out, " ... kavex: " + folder + " not looked at: ");
    }

    FaultLoop startloop(const KilledSet& c) {
        FaultLoop f;
        f.prepare = [this, c] {
            fresh();
            killedset(c.renamed);
            for (const std::string& l : leftovers) std::ofstream(dir / l) << "part of " << l << "\n";
            fs::create_directory(dir / bench);
            for (const char* name : {"q001001.qi", "m001001.qtf"}) std::ofstream(dir / bench / name) << "part\n";
            for (const std::string& m : mine) std::ofstream(dir / m) << "mine\n";
        };
        f.commands = [this] {
            start(k->W);
            return FaultRun{out, "", ""};
        };
        f.files = [this] { return set(); };
        f.set = f.finishes = true;
        f.filesaid = [](const std::string&, const FaultRun& r) { return recordsaid(r.out); };
        // The failure is said, with its reason (a record that stays needs none).
        f.failuresaid = [](const FaultStep&, const FaultRun& r) {
            return contains(r.out, "Input/output error") || contains(r.out, ".kxrenames cannot be removed\n");
        };
        f.good = [this, c](const std::vector<std::string>& good_steps, const FaultRun& r) {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(setnow(dir), newset()) << r.out;
            ASSERT_EQ(ourtemps(dir), std::vector<std::string>{}) << r.out;
            for (const std::string& l : leftovers)
                EXPECT_TRUE(contains(r.out, " ... kavex: removed " + l + ", a temporary file an ended session left\n"))
                    << r.out;
            EXPECT_TRUE(contains(r.out, " ... kavex: removed " + bench + ", a temporary folder an ended session left\n"))
                << r.out;
            EXPECT_EQ(std::count(good_steps.begin(), good_steps.end(), "removedir PS/.kxkeep.kavex-temp-X"), 1);
            // The clean-up's looks are steps, failed in turn too: each session
            // folder opened and listed, each temporary looked at when found and
            // again before its removal, the workbench listed before and after
            // it is emptied, each file in it looked at.
            const auto steps = [&](const std::string& s) { return std::count(good_steps.begin(), good_steps.end(), s); };
            for (const char* folder : {".", "PS", "RadialShow", "RadialAnalyse"}) {
                EXPECT_EQ(steps(std::string("open ") + folder), 1) << folder;
                EXPECT_EQ(steps(std::string("list ") + folder), 1) << folder;
            }
            for (const std::string& l : leftovers) EXPECT_GE(steps("check " + stepname(l)), 2) << l;
            EXPECT_GE(steps("check " + stepname(bench)), 2);
            EXPECT_EQ(steps("list " + stepname(bench)), 2);
            for (const char* name : {"q001001.qi", "m001001.qtf"})
                EXPECT_EQ(steps("check " + stepname(bench) + "/" + name), 2) << name;
        };
        f.check = [this, c](const FaultStep&, const FaultRun& r) {
            SCOPED_TRACE(c.what);
            const std::string diag = "\n--- stdout\n" + r.out;
            // The set: new, or its record still there and said, its temporary files kept.
            neworrecordsaid(diag);
            // A leftover is gone, or still there and said.
            for (const std::string& l : leftovers) {
                const bool gone = !fs::exists(dir / l);
                const bool removed = contains(r.out, " ... kavex: removed " + l + ", "),
                           notremoved = contains(r.out, " ... kavex: " + l + " not removed: ");
                EXPECT_TRUE(gone ? removed || notremoved : (notremoved || notlooked(r.out, l)) && !removed) << l << diag;
            }
            const bool benchsaid =
                contains(r.out, " ... kavex: " + bench + " not removed: ") || notlooked(r.out, bench);
            EXPECT_TRUE(fs::exists(dir / bench) ? benchsaid
                                                : benchsaid || contains(r.out, " ... kavex: removed " + bench + ", "))
                << bench << diag;
            for (const std::string& m : mine) EXPECT_EQ(slurp(dir / m), "mine\n") << m << diag;
        };
        f.after = [this](const FaultStep&, const FaultRun& r, const std::string& started) {
            const std::string diag = "\n--- stdout\n" + r.out;
            finished(diag, started);
            for (const std::string& m : mine) EXPECT_EQ(slurp(dir / m), "mine\n") << m << diag;
        };
        return f;
    }

    // The looks, holds and reads of the record of renames, each failed in each
    // way in a start: over a killed set, and over one whose record stays since
    // the disk refuses a rename of it (so that the clean-up reads the record and
    // looks at its entries too). Every such failure is said; each map is old or
    // new; the record goes only with the set new, and the temporaries it still
    // needs stay with it, so that the next start finishes the set.
    const std::string leftover = ".detector.map.kavex-temp-000000";  // no record names it
    const std::vector<std::string> minetoo = {".detector.map.kavex-tmp-000000", ".notes"};

    FaultLoop recordloop(const KilledSet& c) {
        const auto world = [this, c] {
            kx::World env = k->W;
            if (c.refused)
                env.rename = [real = k->W.rename](const kx::Text& from, const kx::Text& to) {
                    return to == "detector.map" ? EBUSY : real(from, to);
                };
            return env;
        };
        FaultLoop f;
        f.prepare = [this, c] {
            fresh();
            killedset(c.renamed);
            std::ofstream(dir / leftover) << "part of " << leftover << "\n";
            for (const std::string& m : minetoo) std::ofstream(dir / m) << "mine\n";
        };
        f.commands = [this, world] {
            start(world());
            return FaultRun{out, "", ""};
        };
        f.fails = [](const std::string& step) {
            return step.rfind("check ", 0) == 0 || step.rfind("hold ", 0) == 0 || step == "read .kxrenames";
        };
        // A start whose rename is refused leaves the set to its record even when
        // nothing else fails: the set is checked here, the next start finishing it.
        if (c.refused) f.files = [] { return FileTexts{}; };
        else f.files = [this] { return set(); };
        f.set = f.finishes = !c.refused;
        f.filesaid = [](const std::string&, const FaultRun& r) {
            return contains(r.out, "; .kxrenames stays, the set is finished from it at the next start or by getmaps\n");
        };
        f.failuresaid = [](const FaultStep&, const FaultRun& r) { return contains(r.out, "Input/output error"); };
        f.good = [this, c](const std::vector<std::string>& good_steps, const FaultRun& r) {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(fs::exists(dir / kx::RenameRecord), c.refused) << r.out;
            // The clean-up reads a record that stays, and looks at each of its entries.
            ASSERT_EQ(std::count(good_steps.begin(), good_steps.end(), "read .kxrenames"), c.refused ? 2 : 1) << r.out;
            ASSERT_GT(std::count_if(good_steps.begin(), good_steps.end(),
                                    [](const std::string& s) { return s.rfind("hold ", 0) == 0; }),
                      0);
        };
        f.check = [this, c](const FaultStep&, const FaultRun& r) {
            SCOPED_TRACE(c.what);
            const std::string diag = "\n--- stdout\n" + r.out;
            const std::vector<std::string> now = setnow(dir);
            for (std::size_t i = 0; i < setfiles.size(); ++i)
                EXPECT_TRUE(now[i] == oldmap(i) || now[i] == newmap(i)) << setfiles[i] << ": " << now[i] << diag;
            if (fs::exists(dir / kx::RenameRecord))
                EXPECT_TRUE(contains(r.out, "; .kxrenames stays, the set is finished from it at the next start "
                                            "or by getmaps\n"))
                    << diag;
            else
                EXPECT_EQ(now, newset()) << "the record is gone, the set is not new" << diag;
            // The leftover is gone, or still there and said.
            EXPECT_TRUE(fs::exists(dir / leftover) ? contains(r.out, " ... kavex: " + leftover + " not removed: ") ||
                                                         notlooked(r.out, leftover)
                                                   : contains(r.out, " ... kavex: removed " + leftover + ", "))
                << diag;
            for (const std::string& m : minetoo) EXPECT_EQ(slurp(dir / m), "mine\n") << m << diag;
        };
        f.after = [this](const FaultStep&, const FaultRun& r, const std::string& started) {
            const std::string diag = "\n--- stdout\n" + r.out;
            finished(diag, started);
            for (const std::string& m : minetoo) EXPECT_EQ(slurp(dir / m), "mine\n") << m << diag;
        };
        return f;
    }
};

// getmaps over a killed set, a start over it and the temporaries an ended
// session left, and each look and read of its record, every step failed in
// each way: every file whole or said, and the next start ends the set.
TEST_P(StartFaults, EachStepFailedInEachWayLeavesEveryFileWholeOrSaidAndTheNextStartEndsIt) {
    walk(loop(GetParam().row), GetParam());
}
// The rows, of the registry (lib/faultrows.h): getmaps, the start and the
// record's looks, each over each killed set.
INSTANTIATE_TEST_SUITE_P(Start, StartFaults, testing::ValuesIn(slices("control_faults_start_test", "StartFaults")),
                         slicename);

}  // namespace
