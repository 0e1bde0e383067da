// Reference map files: the exact text of integer and real maps, reading back
// (missing, empty, blank, unterminated and ragged files), and getmaps over
// all seven files in a scratch working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "lib/realworld.h"
#include "lib/fakeworld.h"
#include "wholefiles/sets.h"
#include "reduce/mapfiles.h"
#include "scratch.h"
#include "util/tempname.h"

using kx::Elt;
using kx::Num;

namespace {

using Maps = kxcalib::ScratchDir;
namespace fs = std::filesystem;

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST(MapText, FieldsOfIntegerAndRealMaps) {
    const Num ints = Num::matrix(2, 3, {1, 2, 3, -4, 5, 6}, Elt::Int);
    EXPECT_EQ(kx::maptext(ints), blanks(6) + "1" + blanks(6) + "2" + blanks(6) + "3\n" + blanks(5) + "-4" +
                                     blanks(6) + "5" + blanks(6) + "6\n");
    const Num reals = Num::matrix(1, 3, {0.5, 1.5e-5, 2});
    EXPECT_EQ(kx::maptext(reals), blanks(12) + "0.5" + blanks(8) + "1.5e-05" + blanks(14) + "2\n");
    const Num mask = Num::matrix(1, 2, {1, 0}, Elt::Bool);
    EXPECT_EQ(kx::maptext(mask), blanks(6) + "1" + blanks(6) + "0\n");
}

TEST_F(Maps, RoundTripsKeepValues) {
    struct Case {
        const char* what;
        Num map;
    };
    const Case cases[] = {
        {"integer counts", Num::matrix(3, 2, {0, 17, 999999, -99999, 4, 5}, Elt::Int)},
        {"reals with seven digits", Num::matrix(2, 2, {1.234567, -2.5e-7, 3.14159e8, 0})},
        {"one row", Num::matrix(1, 4, {1, 2, 3, 4}, Elt::Int)},
        // beyond the integer field: wider fields, so that nothing runs together
        {"integers of seven characters", Num::matrix(2, 2, {1000000, -100000, 5, 2345678}, Elt::Int)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        kx::writemap("m.map", c.map, kxtest::realworld());
        testing::internal::GetCapturedStderr();
        const auto back = kx::readnum("m.map", kxtest::realworld());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->type, Elt::Real);
        EXPECT_EQ(back->shape, c.map.shape);
        for (std::size_t i = 0; i < c.map.size(); ++i)
            EXPECT_NEAR(back->v[i], c.map.v[i], std::abs(c.map.v[i]) * 5e-7);
    }
}

TEST_F(Maps, WideIntegersReadBackExactly) {
    struct Case {
        const char* what;
        Num map;
        std::string text;
    };
    const Case cases[] = {
        {"one of seven digits", Num::matrix(1, 2, {1, 1000000}, Elt::Int), blanks(7) + "1 1000000\n"},
        // a normalised empty cell: every field one wider than the widest number
        {"normalised empty cell", Num::matrix(2, 2, {6327675, 12345678, -1234567, 5}, Elt::Int),
         "  6327675 12345678\n" + blanks(1) + "-1234567" + blanks(8) + "5\n"},
        {"far beyond", Num::matrix(1, 2, {9007199254740992.0, -3}, Elt::Int),
         " 9007199254740992" + blanks(15) + "-3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(kx::writemap("w.map", c.map, kxtest::realworld()));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("does not fit a 7-character field"), std::string::npos);
        EXPECT_EQ(slurp("w.map"), c.text);
        const auto back = kx::readnum("w.map", kxtest::realworld());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->shape, c.map.shape);
        EXPECT_EQ(back->v, c.map.v);
    }
}

// A set of map files is written whole or not at all; the files of a failed
// set keep their old bytes, and no temporary file is left.
TEST_F(Maps, ASetThatCannotBeWrittenChangesNoFile) {
    put("refc.map", "old reference\n");
    fs::create_directory("wmaskc.map");
    const Num ref = Num::matrix(1, 2, {0.5, 1});
    const Num mask = Num::matrix(1, 2, {1, 0}, Elt::Bool);
    const auto e = kx::writemaps({{"refc.map", &ref}, {"wmaskc.map", &mask}}, kxtest::realworld());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->file, "wmaskc.map");
    EXPECT_EQ(e->reason, std::strerror(EISDIR));
    EXPECT_EQ(slurp("refc.map"), "old reference\n");
    std::set<std::string> names;
    for (const auto& f : fs::directory_iterator(".")) names.insert(f.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"refc.map", "wmaskc.map"}));
    fs::remove("wmaskc.map");
    EXPECT_FALSE(kx::writemaps({{"refc.map", &ref}, {"wmaskc.map", &mask}}, kxtest::realworld()));
    EXPECT_EQ(slurp("refc.map"), kx::maptext(ref));
    EXPECT_EQ(slurp("wmaskc.map"), kx::maptext(mask));
}

TEST_F(Maps, ReadingFileForms) {
    struct Case {
        const char* what;
        const char* text;  // nullptr: no file
        std::vector<std::size_t> shape;
        std::vector<double> v;
        bool notice;
    };
    const Case cases[] = {
        {"missing", nullptr, {1}, {0}, true},
        {"empty", "", {1}, {0}, false},
        {"a lone line feed", "\n", {1}, {0}, false},
        {"no final line feed", "1 2\n3 4", {2, 2}, {1, 2, 3, 4}, false},
        {"blank lines after the first", "1 2\n\n   \n3 4\n\n", {2, 2}, {1, 2, 3, 4}, false},
        {"all lines blank", "  \n\n \n", {1, 0}, {}, false},
        {"underscore minus and exponents", "_1 2.5E2\n", {1, 2}, {-1, 250}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove("r.map");
        if (c.text) put("r.map", c.text);
        testing::internal::CaptureStderr();
        const auto r = kx::readnum("r.map", kxtest::realworld());
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->shape, c.shape);
        EXPECT_EQ(r->v, c.v);
        EXPECT_EQ(r->type, Elt::Real);
        EXPECT_EQ(err.find("can't find") != std::string::npos, c.notice) << err;
    }
}

// A name that is no file to read gives no map (not the "every pixel 0" of a
// missing file), and the read does not wait on a FIFO.
TEST_F(Maps, NamesThatAreNoMapFileGiveNoMap) {
    std::filesystem::create_directory("folder.map");
    ASSERT_EQ(mkfifo("fifo.map", 0644), 0);
    std::filesystem::create_symlink("/dev/zero", "zero.map");
    for (const char* f : {"folder.map", "fifo.map", "zero.map"}) {
        SCOPED_TRACE(f);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(kx::readnum(f, kxtest::realworld()).has_value());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string(" ... readnum: ") + f + " is "), std::string::npos) << err;
        EXPECT_NE(err.find(": no map read"), std::string::npos) << err;
    }
}

TEST_F(Maps, RaggedFileIsALengthFailure) {
    // seven-character values run into the field before them and read as one number
    put("r.map", kx::maptext(Num::matrix(1, 2, {1, 5}, Elt::Int)) + "      11000000\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kx::readnum("r.map", kxtest::realworld()).has_value());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("length failure, line 2 holds 1 numbers, the first 2"),
              std::string::npos);
}

// A set cut short by a kill after its first rename: getmaps finishes it
// before it reads, so that the maps it takes are all of the new set.
TEST_F(Maps, GetmapsFinishesASetCutShortBeforeItReads) {
    kx::writemap("refc.map", Num::matrix(1, 2, {1, 1}), kxtest::realworld());
    kx::writemap("wmaskc.map", Num::matrix(1, 2, {1, 1}, Elt::Bool), kxtest::realworld());
    kx::writemap("detector.map", Num::matrix(1, 2, {1, 1}), kxtest::realworld());
    const Num ref = Num::matrix(1, 2, {2.5, 3}), mask = Num::matrix(1, 2, {0, 1}, Elt::Bool),
              eff = Num::matrix(1, 2, {0, 0.5});
    std::vector<kx::PendingRename> pending;
    for (const auto& [name, map] : {std::pair<std::string, const Num*>{"refc.map", &ref},
                                    {"wmaskc.map", &mask}, {"detector.map", &eff}}) {
        const std::string temp = "." + name + kx::TempMark + "Zq81xY";
        put(temp, kx::maptext(*map));
        pending.push_back({temp, name, static_cast<off_t>(fs::file_size(temp))});
    }
    ASSERT_EQ(kx::writerenames(".", pending, kxtest::realworld()), 0);
    ASSERT_EQ(rename(pending[0].temp.c_str(), "refc.map"), 0);

    kx::RefSets refs;
    kx::EffState eff2;
    kx::CurrentRun run;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    kx::getmaps(refs, eff2, run, kxtest::realworld());
    testing::internal::GetCapturedStderr();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("(2 of 3 replaced now)"), std::string::npos);
    ASSERT_TRUE(refs.C.RefMap && refs.C.WMask && eff2.EffDet && run.Mask);
    EXPECT_EQ(refs.C.RefMap->v, ref.v);
    EXPECT_EQ(refs.C.WMask->v, mask.v);
    EXPECT_EQ(eff2.EffDet->v, eff.v);
    EXPECT_EQ(run.Mask->v, (std::vector<double>{0, 1}));
    EXPECT_FALSE(fs::exists(kx::RenameRecord));
}

// Before a set is written, one that a kill cut short is finished; a file
// under the record's name that is none of ours, and a map name that is a
// symbolic link, let no set be written: every file stays as it was.
TEST_F(Maps, ASetIsWrittenOnlyOverAFinishedOneAndToFilesOfThisFolder) {
    const Num ref = Num::matrix(1, 2, {2.5, 3}), mask = Num::matrix(1, 2, {0, 1}, Elt::Bool);
    put("refc.map", "old reference\n");
    put("wmaskc.map", "old mask\n");
    const std::string temp = ".detector.map" + kx::TempMark + "Zq81xY";
    put(temp, "the detector map of the set cut short\n");
    ASSERT_EQ(kx::writerenames(".", {{temp, "detector.map", static_cast<off_t>(fs::file_size(temp))}}, kxtest::realworld()), 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(kx::writemaps({{"refc.map", &ref}, {"wmaskc.map", &mask}}, kxtest::realworld()));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("finished writing detector.map"), std::string::npos);
    EXPECT_EQ(slurp("detector.map"), "the detector map of the set cut short\n");
    EXPECT_EQ(slurp("refc.map") + slurp("wmaskc.map"), kx::maptext(ref) + kx::maptext(mask));

    const Num ref2 = Num::matrix(1, 2, {7, 8});
    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* file;    // the one named as not written
        const char* reason;  // a part of the reason
    };
    const Case cases[] = {
        {"a record that is none of ours", [] { put(kx::RenameRecord, "kavex renames\n9 3:/ab 8:refc.map\n"); },
         "refc.map", "is in the way"},
        {"a file that is no record", [] { put(kx::RenameRecord, "my notes\n"); }, "refc.map", "is in the way"},
        {"a map name that is a symbolic link",
         [] {
             put("elsewhere.txt", "not a map\n");
             fs::remove("wmaskc.map");
             fs::create_symlink("elsewhere.txt", "wmaskc.map");
         },
         "wmaskc.map", "symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("refc.map", "old reference\n");
        put("wmaskc.map", "old mask\n");
        c.plant();
        std::map<std::string, std::string> before;
        for (const auto& f : fs::directory_iterator(".")) before[f.path().filename()] = slurp(f.path());
        testing::internal::CaptureStdout();
        const auto e = kx::writemaps({{"refc.map", &ref2}, {"wmaskc.map", &mask}}, kxtest::realworld());
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->file, c.file);
        EXPECT_NE(e->reason.find(c.reason), std::string::npos) << e->reason;
        std::map<std::string, std::string> after;
        for (const auto& f : fs::directory_iterator(".")) after[f.path().filename()] = slurp(f.path());
        EXPECT_EQ(after, before);
        fs::remove(kx::RenameRecord);
        fs::remove("wmaskc.map");
    }
}

TEST_F(Maps, GetmapsReadsAllSevenFiles) {
    kx::writemap("ecsc.map", Num::matrix(2, 2, {1, 2, 3, 4}, Elt::Int), kxtest::realworld());
    put("ecso.map", "  2.7  -0.5\n  1   9.99\n");  // a real map from an analysed run: floored
    kx::writemap("detector.map", Num::matrix(2, 2, {0, 0.9, 1.1, 0}), kxtest::realworld());
    kx::writemap("refc.map", Num::matrix(2, 2, {10.5, 11, 12, 13}), kxtest::realworld());
    kx::writemap("wmaskc.map", Num::matrix(2, 2, {1, 0, 0, 1}, Elt::Bool), kxtest::realworld());
    kx::writemap("wmasko.map", Num::matrix(2, 2, {0, 1, 1, 1}, Elt::Bool), kxtest::realworld());
    // refo.map is missing

    kx::RefSets refs;
    kx::EffState eff;
    kx::CurrentRun run;
    refs.O.RefMap = Num::matrix(1, 1, {42});  // replaced, also by a missing file
    testing::internal::CaptureStderr();
    kx::getmaps(refs, eff, run, kxtest::realworld());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("refo.map"), std::string::npos) << err;

    ASSERT_TRUE(refs.C.ECSMap && refs.O.ECSMap && eff.EffDet && run.Mask && refs.C.RefMap && refs.O.RefMap &&
                refs.C.WMask && refs.O.WMask);
    EXPECT_EQ(refs.C.ECSMap->type, Elt::Int);
    EXPECT_EQ(refs.C.ECSMap->v, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(refs.O.ECSMap->type, Elt::Int);
    EXPECT_EQ(refs.O.ECSMap->v, (std::vector<double>{2, -1, 1, 9}));
    EXPECT_EQ(eff.EffDet->type, Elt::Real);
    EXPECT_EQ(eff.EffDet->v, (std::vector<double>{0, 0.9, 1.1, 0}));
    EXPECT_EQ(run.Mask->shape, (std::vector<std::size_t>{2, 2}));
    EXPECT_EQ(run.Mask->v, (std::vector<double>{0, 1, 1, 0}));
    EXPECT_EQ(refs.C.RefMap->v, (std::vector<double>{10.5, 11, 12, 13}));
    EXPECT_EQ(refs.O.RefMap->shape, std::vector<std::size_t>{1});
    EXPECT_EQ(refs.O.RefMap->v, std::vector<double>{0});
    EXPECT_EQ(refs.C.WMask->type, Elt::Int);
    EXPECT_EQ(refs.C.WMask->v, (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(refs.O.WMask->v, (std::vector<double>{0, 1, 1, 1}));
}

TEST_F(Maps, GetmapsWithoutFilesUsesNoPixel) {
    kx::RefSets refs;
    kx::EffState eff;
    kx::CurrentRun run;
    run.Mask = Num::scalar(1, Elt::Int);
    testing::internal::CaptureStderr();
    kx::getmaps(refs, eff, run, kxtest::realworld());
    const std::string err = testing::internal::GetCapturedStderr();
    for (const char* f : {"ecsc.map", "ecso.map", "detector.map", "refc.map", "refo.map", "wmaskc.map", "wmasko.map"})
        EXPECT_NE(err.find(f), std::string::npos) << f;
    ASSERT_TRUE(run.Mask && eff.EffDet && refs.O.WMask);
    EXPECT_EQ(run.Mask->v, std::vector<double>{0});
    EXPECT_EQ(eff.EffDet->v, std::vector<double>{0});
    EXPECT_EQ(refs.O.WMask->v, std::vector<double>{0});
}

TEST_F(Maps, CorruptFileLeavesItsMapUnset) {
    put("detector.map", "1 2\n3\n");
    kx::RefSets refs;
    kx::EffState eff;
    kx::CurrentRun run;
    eff.EffDet = Num::scalar(1);
    run.Mask = Num::scalar(1, Elt::Int);
    testing::internal::CaptureStderr();
    kx::getmaps(refs, eff, run, kxtest::realworld());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("detector.map: length failure"), std::string::npos);
    EXPECT_FALSE(eff.EffDet.has_value());
    EXPECT_FALSE(run.Mask.has_value());
}

// A set's write goes through the world step by step: the look for a record
// left before it (none may be written over one that cannot be looked at),
// where each file is replaced and its temporary file,
// the record put in place and flushed before the first rename, each rename,
// and the flush before the record goes. Any step failed before the first
// file is replaced is said with its file, and leaves the old set and nothing
// beside it.
TEST_F(Maps, EachStepOfASetWriteGoesThroughTheWorld) {
    const Num ref = Num::matrix(1, 2, {2.5, 3}), mask = Num::matrix(1, 2, {0, 1}, Elt::Bool);
    const auto write = [&](kxtest::FakeWorld& fw) {
        put("refc.map", "old reference\n");
        put("wmaskc.map", "old mask\n");
        const kx::World env = fw.env();
        return kx::writemaps({{"refc.map", &ref}, {"wmaskc.map", &mask}}, env);
    };
    const auto names = [](const kxtest::FakeWorld& fw) {
        std::vector<std::string> all;
        for (const std::string& s : fw.stepnames)
            all.push_back(std::regex_replace(s, std::regex("-temp-[A-Za-z0-9]{6}"), "-temp-X"));
        return all;
    };
    const auto entries = [] {
        std::set<std::string> all;
        for (const auto& f : fs::directory_iterator(".")) all.insert(f.path().filename());
        return all;
    };
    kxtest::FakeWorld good;
    good.countsteps = true;
    ASSERT_FALSE(write(good));
    const std::vector<std::string> steps = names(good);
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "check .kxrenames", "replacing refc.map", "puttemp refc.map", "replacing wmaskc.map",
                         "puttemp wmaskc.map", "check .kxrenames", "puttemp .kxrenames",
                         "rename ..kxrenames.kavex-temp-X .kxrenames", "sync .",
                         "rename .refc.map.kavex-temp-X refc.map", "rename .wmaskc.map.kavex-temp-X wmaskc.map",
                         "sync .", "remove .kxrenames"}));
    EXPECT_EQ(slurp("refc.map") + slurp("wmaskc.map"), kx::maptext(ref) + kx::maptext(mask));
    EXPECT_EQ(entries(), (std::set<std::string>{"refc.map", "wmaskc.map"}));

    struct Case {
        std::size_t step;  // from 1
        const char* file;
        int err;
    };
    const Case cases[] = {
        {2, "refc.map", EIO}, {3, "refc.map", ENOSPC}, {4, "wmaskc.map", EIO}, {5, "wmaskc.map", ENOSPC},
        {6, "refc.map", EIO}, {7, "refc.map", ENOSPC}, {8, "refc.map", EIO},   {9, "refc.map", EIO},
        {10, "refc.map", EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(steps.at(c.step - 1));
        kxtest::FakeWorld fw;
        fw.countsteps = true;
        fw.failstep = static_cast<int>(c.step);
        const auto e = write(fw);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->file, c.file);
        EXPECT_EQ(e->reason, std::strerror(c.err));
        EXPECT_FALSE(e->finishing);
        EXPECT_EQ(slurp("refc.map") + slurp("wmaskc.map"), "old reference\nold mask\n");
        EXPECT_EQ(entries(), (std::set<std::string>{"refc.map", "wmaskc.map"}));
    }
    {
        SCOPED_TRACE(steps.at(0));
        kxtest::FakeWorld fw;
        fw.countsteps = true;
        fw.failstep = 1;
        testing::internal::CaptureStdout();
        const auto e = write(fw);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->file, "refc.map");
        EXPECT_EQ(e->reason, ".kxrenames cannot be looked at: Input/output error");
        EXPECT_FALSE(e->finishing);
        EXPECT_EQ(fw.stepnames.size(), 1u) << "a set written over a record that could not be looked at";
        EXPECT_EQ(slurp("refc.map") + slurp("wmaskc.map"), "old reference\nold mask\n");
    }

    // Once a file of the set is new (the second rename failed, or the first
    // was done though it said it failed), the old set is gone: the record and
    // the rest's temporary files stay, and the next set write (or a start, or
    // getmaps) finishes the set from them.
    for (const auto fault : {kxtest::FakeWorld::Fault::Before, kxtest::FakeWorld::Fault::After})
        for (const std::size_t step : {10u, 11u}) {
            if (step == 10 && fault == kxtest::FakeWorld::Fault::Before) continue;  // the table above
            SCOPED_TRACE(steps.at(step - 1) + (fault == kxtest::FakeWorld::Fault::After ? " (done)" : ""));
            kxtest::FakeWorld fw;
            fw.countsteps = true;
            fw.failstep = static_cast<int>(step);
            fw.fault = fault;
            const auto e = write(fw);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->file, step == 10 ? "refc.map" : "wmaskc.map");
            EXPECT_EQ(e->reason, std::strerror(EIO));
            EXPECT_TRUE(e->finishing);
            EXPECT_TRUE(fs::exists(kx::RenameRecord));
            EXPECT_EQ(slurp("refc.map"), kx::maptext(ref));
            // The last rename done: nothing is left to rename, only the record to go.
            const int left = step == 11 && fault == kxtest::FakeWorld::Fault::After ? 0 : 1;
            testing::internal::CaptureStdout();
            EXPECT_EQ(kx::finishrenames(".", kx::SetMapFiles, kxtest::realworld()), left);
            const std::string said = testing::internal::GetCapturedStdout();
            EXPECT_EQ(said.find("finished writing refc.map, wmaskc.map") != std::string::npos, left == 1) << said;
            EXPECT_EQ(slurp("refc.map") + slurp("wmaskc.map"), kx::maptext(ref) + kx::maptext(mask));
            EXPECT_EQ(entries(), (std::set<std::string>{"refc.map", "wmaskc.map"}));
        }
}

}  // namespace
