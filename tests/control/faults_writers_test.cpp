// Fault points of the commands that write files the user keeps: writetbl and
// write (a table or a value to a file, read back by readtbl and read), the
// map writers saveecs, attqmask and makemask, and deteff's set of three maps,
// each with an old file in place. Each is a row of the fault harness
// (lib/faultrows.h): a good
// run's steps counted, then the commands made again with each step of theirs
// failed in each way (before it runs, after it ran, from it on). Every file
// must then be the good run's or the old one, whole; every failure said;
// what is in memory what the files hold; and the next start must leave no
// temporary file of ours and a set old or new as a whole.
#include <functional>
#include <sstream>

#include "control/loopfaults.h"
#include "reduce/mapfiles.h"

namespace {

using namespace kxtest;

// --- writetbl and write ---------------------------------------------------

struct TextCase {
    const char* name;
    std::string file, old;
    std::string write;     // the command under test
    std::string readback;  // the commands that read its file back into the table
};

const TextCase textcases[] = {
    // A table read back alone: half a table would lose the items of its end.
    {"writetbl", "t.tbl", "| an older table\nKept = old | as it was\nOldToo = 7\n", "writetbl t.tbl\n",
     "set #clear\nreadtbl t.tbl\n"},
    {"write", "v.txt", "older text", "write v.txt Mark\n", "read v.txt Back\n"},
};

// --- saveecs, attqmask, makemask and deteff -------------------------------

// A map as text, for comparing what memory holds: unset, or its shape and
// values (a long one cut, with a hash of the whole standing for the rest).
std::string described(const std::optional<kx::Num>& m) {
    if (!m) return "unset";
    std::ostringstream o;
    o.precision(17);
    for (std::size_t i = 0; i < m->shape.size(); ++i) o << (i ? "x" : "") << m->shape[i];
    o << ":";
    for (double x : m->v) o << " " << x;
    const std::string all = o.str();
    if (all.size() <= 100) return all;
    return all.substr(0, 80) + "... (hash " + std::to_string(std::hash<std::string>{}(all)) + ")";
}

struct MapCase {
    const char* name;
    std::string before;  // the commands that make its input (after the show and getmaps)
    std::string command;
    std::vector<std::pair<std::string, std::string>> files;  // what it writes, and the old text there
    std::vector<std::pair<std::string, std::string>> inputs;  // other map files getmaps reads
};

// A 40 x 40 map file of the sample scene: an efficiency that getmaps reads.
std::string effdetfile() {
    return kx::maptext(kx::Num::matrix(pairscene::R, pairscene::C, pairscene::effdet(), kx::Elt::Real));
}

const MapCase mapcases[] = {
    {"saveecs", "", "saveecs\n", {{"ecsc.map", "1 2\n3 4\n"}}, {}},
    {"attqmask", "set CentreEC = 5 2\nset AttW = 0.6\n", "attqmask\n",
     {{"refc.map", "0.5 0.25\n0.75 1\n"}, {"wmaskc.map", "1 0\n0 1\n"}}, {}},
    {"makemask", "set Centre = 5 2\n", "makemask\n", {{"wmaskc.map", "1 0\n0 1\n"}}, {{"detector.map", effdetfile()}}},
};

// The three map files of deteff, written as a set after a show of a sample.
const std::string deteffbefore = "show 8001\nclearwater\nset CentreEC = 5 2\nset AttW = 0.6\n";
const std::vector<std::string> detefffiles = {"refc.map", "wmaskc.map", "detector.map"};

class WriterFaults : public LoopFaults, public testing::WithParamInterface<FaultSlice> {
protected:
    // The values the checks compare with, taken on the way.
    std::string oldtable, goodtable, goodtext;
    std::vector<std::string> oldmemory, goodmemory, good_texts;
    std::size_t made = 0;

    FaultLoop loop(const std::string& row) {
        for (const TextCase& c : textcases)
            if (row == c.name) return textloop(c);
        for (const MapCase& c : mapcases)
            if (row == c.name) return maploop(c);
        if (row == "deteff") return deteffloop();
        ADD_FAILURE() << "no row " << row;
        return {};
    }

    // The files as they are, absent ones left out.
    FileTexts texts(const std::vector<std::string>& names) const {
        FileTexts m;
        for (const std::string& f : names)
            if (const auto t = textof(dir / f)) m[f] = *t;
        return m;
    }

    // A table or a value written over an old file, then read back: the file is
    // the old one or the good run's, new exactly when nothing is said, and
    // what is read back is the whole of it or said as not read.
    FaultLoop textloop(const TextCase& c) {
        const std::string before = "set Mark = new | this run's\nset Last = 99 | the table's last item\n";
        const std::string cmds = before + c.write + c.readback;
        const std::string unwritten = " ... " + std::string(c.name) + ": " + c.file + " not written: ";
        const auto table = [this] { return kx::tblfile(k->Tbl); };
        FaultLoop f;
        f.prepare = [this, c] {
            fresh();
            std::ofstream(dir / c.file) << c.old;
        };
        // What the table reads back from the old file.
        f.once = [this, f, before, c, table] {
            f.prepare();
            run(before + c.readback);
            oldtable = table();
        };
        f.commands = [this, cmds] { return ran(cmds); };
        f.files = [this, c] { return texts({c.file}); };
        f.filesaid = [unwritten](const std::string&, const FaultRun& r) { return contains(r.out, unwritten); };
        // A rename that was done though it said it failed leaves the file
        // written: that is said as every lone file's replace says it.
        f.failuresaid = [unwritten, c](const FaultStep&, const FaultRun& r) {
            return contains(r.out, unwritten) || contains(r.err, "\nread: " + c.file + " ") ||
                   contains(r.err, "\nwrite: " + c.file + ": written, though its rename said it failed: ");
        };
        f.good = [this, c, unwritten, table](const std::vector<std::string>&, const FaultRun& r) {
            goodtable = table();
            goodtext = slurp(dir / c.file);
            ASSERT_NE(goodtext, c.old);
            ASSERT_NE(goodtable, oldtable);
            ASSERT_FALSE(contains(r.out, unwritten)) << r.out;
        };
        f.check = [this, c, unwritten, table](const FaultStep&, const FaultRun& r) {
            const std::string diag = r.diag();
            const bool said_unwritten = contains(r.out, unwritten);
            const bool said_unread = contains(r.err, "\nread: " + c.file + " ");
            ASSERT_TRUE(fs::exists(dir / c.file)) << "the file is gone" << diag;
            const std::string now = slurp(dir / c.file);
            EXPECT_EQ(said_unwritten, now != goodtext) << diag;
            if (!said_unread) {
                EXPECT_EQ(table(), now == goodtext ? goodtable : oldtable) << diag;
            }
        };
        return f;
    }

    // Every map a writer may set, and the water factor it stores.
    std::vector<std::string> memory() const {
        const kx::RefSets& r = k->Refs;
        return {described(r.C.ECSMap), described(r.O.ECSMap), described(r.C.RefMap), described(r.O.RefMap),
                described(r.C.WMask),  described(r.O.WMask),  described(k->Eff.EMap), described(k->Eff.EffDet),
                described(k->Run.Mask), has("CoefW") ? value("CoefW") : "no CoefW"};
    }
    static std::string joined(const std::vector<std::string>& v) {
        std::string all;
        for (const std::string& s : v) all += s + "\n";
        return all;
    }

    // The old maps are taken into memory by getmaps first, so that memory and
    // files agree before the command: they must agree after it too, unless the
    // command said that its set is to be finished from its record (and then
    // memory is as it was).
    FaultLoop maploop(const MapCase& c) {
        const std::string before = "show 8001\ngetmaps\n" + c.before;
        std::vector<std::string> names;
        for (const auto& [name, text] : c.files) names.push_back(name);
        // Each file as old, new (the good run's), absent or other (and then what it holds).
        const auto set = [this, c] {
            std::vector<std::string> which;
            for (std::size_t i = 0; i < c.files.size(); ++i) {
                const fs::path f = dir / c.files[i].first;
                const std::string text = fs::exists(f) ? slurp(f) : "";
                which.push_back(!fs::exists(f)                                   ? "absent"
                                : text == c.files[i].second                      ? "old"
                                : i < good_texts.size() && text == good_texts[i] ? "new"
                                                                                 : "other: " + text.substr(0, 200));
            }
            return which;
        };
        const std::vector<std::string> old(c.files.size(), "old"), good(c.files.size(), "new");
        FaultLoop f;
        f.prepare = [this, c] {
            fresh();
            writerun(pairscene::sample(8001));
            for (const auto& [name, text] : c.files) std::ofstream(dir / name) << text;
            for (const auto& [name, text] : c.inputs) std::ofstream(dir / name) << text;
        };
        f.lead = [this, before] {
            testing::internal::CaptureStderr();  // getmaps says which files are missing
            run(before);
            testing::internal::GetCapturedStderr();
            made = steps().size();
            oldmemory = memory();
        };
        f.commands = [this, before, c] { return ran(before + c.command); };
        f.files = [this, names] { return texts(names); };
        f.set = true;
        f.filesaid = [](const std::string&, const FaultRun& r) { return contains(r.window, "Not written: "); };
        f.failuresaid = [](const FaultStep&, const FaultRun& r) {
            return contains(r.window, "Not ") || contains(r.err, "write: ");
        };
        f.memory = [this] { return joined(memory()); };
        f.good = [this, c, set, good](const std::vector<std::string>& good_steps, const FaultRun& r) {
            good_texts.clear();
            for (const auto& file : c.files) good_texts.push_back(slurp(dir / file.first));
            goodmemory = memory();
            ASSERT_FALSE(contains(r.window, "Not ")) << r.window << r.out;
            ASSERT_EQ(set(), good);
            ASSERT_NE(goodmemory, oldmemory);
            ASSERT_GT(good_steps.size(), made);
        };
        f.check = [this, set, old, good](const FaultStep&, const FaultRun& r) {
            const std::string diag = r.diag();
            const bool unwritten = contains(r.window, "Not written: ");
            const bool finishing = fs::exists(dir / kx::RenameRecord);
            const std::vector<std::string> now = set(), inmemory = memory();
            if (!unwritten) {
                EXPECT_EQ(now, good) << diag;
                EXPECT_EQ(inmemory, goodmemory) << "memory is not what the files hold" << diag;
            } else if (finishing) {
                EXPECT_TRUE(contains(r.out, "; its record of renames stays: the set is finished from it at the next "
                                            "start or by getmaps; no map in memory changed\n"))
                    << diag;
                EXPECT_EQ(inmemory, oldmemory) << diag;
            } else {
                // Said to be as it was, so it is, in the files and in memory.
                EXPECT_TRUE(contains(r.out, "; no map changed\n")) << diag;
                EXPECT_EQ(now, old) << diag;
                EXPECT_EQ(inmemory, oldmemory) << "memory is not what the files hold" << diag;
            }
        };
        f.after = [set, old, good](const FaultStep&, const FaultRun& r, const std::string& started) {
            const std::vector<std::string> after = set();
            EXPECT_TRUE(after == old || after == good) << "a mixed set" << r.diag() << "\n--- next start\n" << started;
        };
        return f;
    }

    // The three map files of deteff are written as a set. Each step of that
    // write (and of the command's pages), failed in each way: the command says
    // what it could not write and stores no map, and once the next start has
    // finished what the record holds the set is the old one or the good run's,
    // never a mix, with nothing of ours left beside it.
    FaultLoop deteffloop() {
        const auto set = [this] {
            std::vector<std::string> texts;
            for (const std::string& f : detefffiles) texts.push_back(slurp(dir / f));
            return texts;
        };
        const std::vector<std::string> old = {"old refc.map\n", "old wmaskc.map\n", "old detector.map\n"};
        FaultLoop f;
        f.prepare = [this] {
            fresh();
            writerun(pairscene::sample(8001));
            for (const std::string& name : detefffiles) std::ofstream(dir / name) << "old " << name << "\n";
        };
        f.lead = [this] {
            run(deteffbefore);
            made = steps().size();
        };
        f.commands = [this] { return ran(deteffbefore + "deteff\n"); };
        f.files = [this] { return texts(detefffiles); };
        f.set = true;
        f.filesaid = [](const std::string&, const FaultRun& r) { return contains(r.window, "Not written: "); };
        f.failuresaid = [](const FaultStep&, const FaultRun& r) {
            return contains(r.window, "Not ") || contains(r.err, "write: ");
        };
        f.memory = [this] { return described(k->Eff.EffDet) + (has("CoefW") ? " CoefW " + value("CoefW") : ""); };
        f.good = [this, set, old](const std::vector<std::string>& good_steps, const FaultRun& r) {
            good_texts = set();
            ASSERT_NE(good_texts, old);
            ASSERT_FALSE(contains(r.window, "Not ")) << r.window;
            std::size_t renames = 0;
            for (std::size_t i = made; i < good_steps.size(); ++i)
                renames += good_steps[i].rfind("rename ", 0) == 0 && contains(good_steps[i], ".map.kavex-temp-");
            ASSERT_EQ(renames, 3u) << "the set is not renamed file by file";
        };
        f.check = [this, set, old](const FaultStep&, const FaultRun& r) {
            const std::string diag = r.diag();
            const bool unwritten = contains(r.window, "Not written: ");
            // A map that is not written is not stored; one stored was written.
            EXPECT_EQ(unwritten, !k->Eff.EffDet.has_value()) << diag;
            EXPECT_EQ(unwritten, !has("CoefW")) << diag;
            if (!unwritten) {
                EXPECT_EQ(set(), good_texts) << diag;
            } else if (fs::exists(dir / kx::RenameRecord)) {
                EXPECT_TRUE(contains(r.out, "; its record of renames stays: the set is finished from it at the next "
                                            "start or by getmaps; no map in memory changed\n"))
                    << diag;
            } else {
                // Said to be as it was, so it is.
                EXPECT_TRUE(contains(r.out, "; no map changed\n")) << diag;
                EXPECT_EQ(set(), old) << diag;
            }
        };
        f.after = [this, set, old](const FaultStep&, const FaultRun& r, const std::string& started) {
            const std::vector<std::string> now = set();
            EXPECT_TRUE(now == old || now == good_texts) << "a mixed set" << r.diag() << "\n--- next start\n" << started;
        };
        return f;
    }
};

// Each step of a writer failed in each way leaves the files and memory old
// or new together, the failure said, and nothing of ours after the next start.
TEST_P(WriterFaults, EachStepFailedInEachWayLeavesTheOldFilesOrTheNewOnesWholeWithMemoryAgreeing) {
    walk(loop(GetParam().row), GetParam());
}
// Each writer is a row of the registry (lib/faultrows.h).
INSTANTIATE_TEST_SUITE_P(Writers, WriterFaults,
                         testing::ValuesIn(slices("control_faults_writers_test", "WriterFaults")), slicename);

// Without a display the log window's "Not written" line is all that is said
// of a map not written; a set left to its record must still say what the
// user is to do about it.
TEST_F(LoopFaults, WithoutADisplayASetLeftToItsRecordSaysSoBesideItsLogLine) {
    const MapCase& c = mapcases[1];  // attqmask: refc.map and wmaskc.map, a set
    const std::string cmds = "show 8001\ngetmaps\n" + c.before + c.command;
    const auto prepare = [&] {
        writerun(pairscene::sample(8001));
        for (const auto& [f, text] : c.files) std::ofstream(dir / f) << text;
        k->Loop.Windows.FdCNut.saysout = true;
    };
    testing::internal::CaptureStderr();
    fresh();
    prepare();
    fw.countsteps = true;
    run(cmds);
    // The set's second rename: the first map is new by then.
    const std::vector<std::string> all = steps();
    std::size_t second = 0, renames = 0;
    for (std::size_t i = 0; i < all.size() && !second; ++i)
        if (all[i].rfind("rename ", 0) == 0 && contains(all[i], ".map.kavex-temp-") && ++renames == 2) second = i + 1;
    ASSERT_NE(second, 0u) << testing::PrintToString(all);
    failrun(cmds, second, all[second - 1], Fault::Before, prepare);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(fs::exists(dir / kx::RenameRecord)) << said();
    EXPECT_EQ(count(out, "Not written: "), 1u) << said();
    EXPECT_EQ(count(out, " not written: "), 0u) << said();
    EXPECT_TRUE(contains(out, " ... attqmask: its record of renames stays: the set is finished from it at the next "
                              "start or by getmaps; no map in memory changed\n"))
        << said();
    nextstart();
}

}  // namespace
