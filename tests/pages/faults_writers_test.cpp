// Fault points of the commands that write files the user keeps: writetbl and
// write (a table or a value to a file, read back by readtbl and read), and the
// map writers saveecs, attqmask and makemask, each with an old file in place.
// A good run's steps are counted; then the commands are made again with each
// step of theirs failed in each way (before it runs, after it ran, from it on).
// Every file must then be the good run's or the old one, whole; every failure
// said; what is in memory what the files hold; and the next start must leave
// no temporary file of ours.
#include <functional>
#include <sstream>

#include "pagefaults.h"
#include "reduce/mapfiles.h"

namespace {

using namespace kxtest;

void notemporaries(const fs::path& dir, const std::string& diag) {
    EXPECT_FALSE(fs::exists(dir / kx::RenameRecord)) << diag;
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_FALSE(kx::tempname(e.path().filename().string())) << e.path() << diag;
}

// --- writetbl and write ---------------------------------------------------

struct TextCase {
    const char* name;
    std::string file, old;
    std::string write;     // the command under test
    std::string readback;  // the commands that read its file back into the table
};

std::ostream& operator<<(std::ostream& o, const TextCase& c) { return o << c.name; }

const TextCase textcases[] = {
    // A table read back alone: half a table would lose the items of its end.
    {"writetbl", "t.tbl", "| an older table\nKept = old | as it was\nOldToo = 7\n", "writetbl t.tbl\n",
     "set #clear\nreadtbl t.tbl\n"},
    {"write", "v.txt", "older text", "write v.txt Mark\n", "read v.txt Back\n"},
};

class TextWriter : public PageFaults, public testing::WithParamInterface<TextCase> {};

TEST_P(TextWriter, EachStepFailedInEachWayLeavesTheOldFileOrTheNewOneWholeAndReadsBackOnlyAWholeOne) {
    const TextCase& c = GetParam();
    const std::string before = "set Mark = new | this run's\nset Last = 99 | the table's last item\n";
    const std::string cmds = before + c.write + c.readback;
    const std::string unwritten = " ... " + std::string(c.name) + ": " + c.file + " not written: ";
    const auto prepare = [&] { std::ofstream(dir / c.file) << c.old; };
    const auto table = [&] { return kx::tblfile(k->Tbl); };

    // What the table reads back from the old file, and the good run's.
    fresh();
    prepare();
    run(before + c.readback);
    const std::string oldtable = table();
    fresh();
    prepare();
    fw.countsteps = true;
    run(cmds);
    const std::vector<std::string> good_steps = steps();
    const std::string good = slurp(dir / c.file), goodtable = table();
    ASSERT_NE(good, c.old);
    ASSERT_NE(goodtable, oldtable);
    ASSERT_FALSE(contains(out, unwritten)) << out;
    ASSERT_FALSE(good_steps.empty());

    for (const auto& [fault, kind] : kinds)
        for (std::size_t n = 1; n <= good_steps.size(); ++n) {
            const std::string step = good_steps[n - 1];
            SCOPED_TRACE("fault point " + std::to_string(n) + " (" + kind + "): " + step);
            testing::internal::CaptureStderr();
            failrun(cmds, n, step, fault, prepare);
            const std::string err = testing::internal::GetCapturedStderr();
            if (HasFatalFailure()) return;
            const std::string diag = said() + "\n--- stderr\n" + err;
            const bool said_unwritten = contains(out, unwritten);
            const bool said_unread = contains(err, "\nread: " + c.file + " ");

            // The file is the old one or the good run's, whole; new exactly when nothing is said.
            ASSERT_TRUE(fs::exists(dir / c.file)) << "the file is gone" << diag;
            const std::string now = slurp(dir / c.file);
            EXPECT_TRUE(now == good || now == c.old) << "neither old nor new:\n" << now << diag;
            EXPECT_EQ(said_unwritten, now != good) << diag;
            // What is read back is the whole of the file, or said as not read.
            if (!said_unread) {
                EXPECT_EQ(table(), now == good ? goodtable : oldtable) << diag;
            }
            EXPECT_TRUE(said_unwritten || said_unread) << "the failure is not said" << diag;

            const std::string started = nextstart();
            EXPECT_EQ(slurp(dir / c.file), now) << diag << "\n--- next start\n" << started;
            notemporaries(dir, diag);
        }
}

INSTANTIATE_TEST_SUITE_P(Writers, TextWriter, testing::ValuesIn(textcases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- saveecs, attqmask and makemask ---------------------------------------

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

std::ostream& operator<<(std::ostream& o, const MapCase& c) { return o << c.name; }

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

class MapWriter : public PageFaults, public testing::WithParamInterface<MapCase> {
protected:
    // Every map a writer may set, and the water factor it stores.
    std::vector<std::string> memory() const {
        const kx::RefSets& r = k->Refs;
        return {described(r.C.ECSMap), described(r.O.ECSMap), described(r.C.RefMap), described(r.O.RefMap),
                described(r.C.WMask),  described(r.O.WMask),  described(k->Eff.EMap), described(k->Eff.EffDet),
                described(k->Run.Mask), has("CoefW") ? value("CoefW") : "no CoefW"};
    }
};

// The old maps are taken into memory by getmaps first, so that memory and
// files agree before the command: they must agree after it too, unless the
// command said that its set is to be finished from its record (and then
// memory is as it was).
TEST_P(MapWriter, EachStepFailedInEachWayLeavesFilesAndMemoryOldOrNewTogether) {
    const MapCase& c = GetParam();
    const std::string before = "show 8001\ngetmaps\n" + c.before;
    const auto prepare = [&] {
        writerun(pairscene::sample(8001));
        for (const auto& [f, text] : c.files) std::ofstream(dir / f) << text;
        for (const auto& [f, text] : c.inputs) std::ofstream(dir / f) << text;
    };
    const auto start = [&] {
        fresh();
        prepare();
        fw.countsteps = true;
    };
    // Each file as old, new (the good run's), absent or other (and then what it holds).
    std::vector<std::string> good_texts;
    const auto set = [&] {
        std::vector<std::string> which;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            const fs::path f = dir / c.files[i].first;
            const std::string text = fs::exists(f) ? slurp(f) : "";
            which.push_back(!fs::exists(f)                                       ? "absent"
                            : text == c.files[i].second                          ? "old"
                            : i < good_texts.size() && text == good_texts[i] ? "new"
                                                                                 : "other: " + text.substr(0, 200));
        }
        return which;
    };
    const std::vector<std::string> old(c.files.size(), "old"), good(c.files.size(), "new");

    testing::internal::CaptureStderr();  // getmaps says which files are missing
    start();
    run(before);
    const std::size_t made = steps().size();
    const std::vector<std::string> oldmemory = memory();
    start();
    run(before + c.command);
    testing::internal::GetCapturedStderr();
    const std::vector<std::string> good_steps = steps();
    for (const auto& f : c.files) good_texts.push_back(slurp(dir / f.first));
    const std::vector<std::string> goodmemory = memory();
    ASSERT_FALSE(contains(logwindow(), "Not ")) << logwindow() << out;
    ASSERT_EQ(set(), good);
    ASSERT_NE(goodmemory, oldmemory);
    ASSERT_GT(good_steps.size(), made);

    for (const auto& [fault, kind] : kinds)
        for (std::size_t n = made + 1; n <= good_steps.size(); ++n) {
            const std::string step = good_steps[n - 1];
            SCOPED_TRACE("fault point " + std::to_string(n) + " (" + kind + "): " + step);
            testing::internal::CaptureStderr();
            failrun(before + c.command, n, step, fault, prepare);
            const std::string err = testing::internal::GetCapturedStderr();
            if (HasFatalFailure()) return;
            const std::string window = logwindow();
            const std::string diag = said() + "\n--- stderr\n" + err;
            const bool unwritten = contains(window, "Not written: ");
            const bool finishing = fs::exists(dir / kx::RenameRecord);
            const std::vector<std::string> now = set(), inmemory = memory();

            if (!unwritten) {
                EXPECT_EQ(now, good) << diag;
                EXPECT_EQ(inmemory, goodmemory) << "memory is not what the files hold" << diag;
            } else if (finishing) {
                EXPECT_TRUE(contains(out, "; its record of renames stays: the set is finished from it at the next "
                                          "start or by getmaps; no map in memory changed\n"))
                    << diag;
                EXPECT_EQ(inmemory, oldmemory) << diag;
            } else {
                // Said to be as it was, so it is, in the files and in memory.
                EXPECT_TRUE(contains(out, "; no map changed\n")) << diag;
                EXPECT_EQ(now, old) << diag;
                EXPECT_EQ(inmemory, oldmemory) << "memory is not what the files hold" << diag;
            }
            EXPECT_TRUE(contains(window, "Not ") || contains(err, "write: ")) << "the failure is not said" << diag;

            const std::string started = nextstart();
            const std::vector<std::string> after = set();
            EXPECT_TRUE(after == old || after == good) << "a mixed set" << diag << "\n--- next start\n" << started;
            if (!finishing) {
                EXPECT_EQ(after, now) << diag;
            }
            notemporaries(dir, diag);
        }
}

INSTANTIATE_TEST_SUITE_P(Writers, MapWriter, testing::ValuesIn(mapcases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a display the log window's "Not written" line is all that is said
// of a map not written; a set left to its record must still say what the
// user is to do about it.
TEST_F(PageFaults, WithoutADisplayASetLeftToItsRecordSaysSoBesideItsLogLine) {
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
