// Normalisation, background, empty-cell subtraction and keeping the empty-cell
// map, on small maps with hand-computed results; the table items are read the
// way the command handlers store them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "lib/realworld.h"
#include "params/vartbl.h"
#include "reduce/correct.h"
#include "reduce/mapfiles.h"
#include "scratch.h"
#include "util/numtext.h"

using kx::Elt;
using kx::Num;
namespace fs = std::filesystem;

namespace {

using Corrections = kxcalib::ScratchDir;

// Sets only the run type, count rate, attenuator number, monitor counts and Dtr in the header;
// every other header field keeps its default, and the map is moved in as given.
kx::CurrentRun runwith(Num map, const char* type, double CountRate, double Atten, double MonCounts,
                       double Dtr = 0) {
    kx::CurrentRun run;
    kx::RunHeader h;
    h.TransScat = type;
    h.CountRate = CountRate;
    h.Atten = Atten;
    h.MonCounts = MonCounts;
    h.Dtr = Dtr;
    run.Header = h;
    run.RunMap = std::move(map);
    return run;
}

// A one-row map, 1 x n, of integer pixels unless another element type is given.
Num px(std::vector<double> v, Elt t = Elt::Int) {
    const std::size_t n = v.size();
    return Num::matrix(1, n, std::move(v), t);
}

// Indexed from 0 by the attenuator number: attenuator 1 takes 266.2, and with four entries
// attenuator 4 has no factor.
const Num kAttenuators = Num::vector({1, 266.2, 1000, 5000});

// Each case keeps the map's integer type and its 1 x n shape, so only the pixel values change.
TEST(Normalise, HandComputedPixels) {
    struct Case {
        const char* what;
        const char* type;
        double rate, atten, mon, aperture;
        Num atts;
        std::vector<double> in, out;
    };
    const Case cases[] = {
        // 100 * 266.2 / 16.85 = 1579.8
        {"scattering, attenuator 1", "Scattering", 0, 1, 100000, 16.85, kAttenuators, {100, 0, 7}, {1580, 0, 111}},
        // 100 / 1.0206 / 2 = 48.99, attenuator and aperture not applied
        {"transmission", "Transmission", 10000, 3, 200000, 0, kAttenuators, {100, 1}, {49, 0}},
        // 5 * 2: rounded half up only at the end, 0.5 -> 1
        {"halves go up", "Scattering", 0, 0, 100000, 2, Num::vector({1}), {1, 3}, {1, 2}},
        {"one factor for every attenuator", "Scattering", 0, 7, 50000, 1, Num::vector({3}), {10}, {60}},
        {"attenuator number 2.9 uses factor 3", "Scattering", 0, 2.9, 100000, 1, kAttenuators, {1}, {1000}},
    };
    // The monitor counts scale by 100000 over the monitor: in "one factor for every attenuator",
    // 10 * 3 * (100000 / 50000) / 1 = 60, the single-entry list serving attenuator 7. In the 2.9
    // case the number is cut to 2, which selects 1000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kx::CurrentRun run = runwith(px(c.in), c.type, c.rate, c.atten, c.mon);
        ASSERT_TRUE(kx::normalise(run, c.aperture, c.atts));
        EXPECT_EQ(run.RunMap->type, Elt::Int);
        EXPECT_EQ(run.RunMap->shape, (std::vector<std::size_t>{1, c.in.size()}));
        EXPECT_EQ(run.RunMap->v, c.out);
    }
}

// Normalise scales whatever map it finds: 100 * 1 * (100000 / 50000) = 200 after the first call,
// 400 after the second.
TEST(Normalise, TwiceScalesTwice) {
    kx::CurrentRun run = runwith(px({100}), "Scattering", 0, 0, 50000);
    ASSERT_TRUE(kx::normalise(run, 1, kAttenuators));
    ASSERT_TRUE(kx::normalise(run, 1, kAttenuators));
    EXPECT_EQ(run.RunMap->v, std::vector<double>{400});
}

// Each refusal returns false, names its reason on standard error and leaves the map as it was,
// including having no map at all.
TEST(Normalise, RefusalsLeaveTheMapAlone) {
    struct Case {
        const char* what;
        kx::CurrentRun run;
        double aperture;
        Num atts;
        const char* says;
    };
    kx::CurrentRun norun;
    kx::CurrentRun noheader;
    noheader.RunMap = px({1});
    const Case cases[] = {
        {"no run read", norun, 1, kAttenuators, "undefined value (RunMap) used"},
        {"no header", noheader, 1, kAttenuators, "undefined value (CountRate) used"},
        {"monitor 0", runwith(px({5}), "Transmission", 0, 0, 0), 1, kAttenuators, "monitor counts 0"},
        {"aperture 0", runwith(px({5}), "Scattering", 0, 0, 1000), 0, kAttenuators, "aperture factor 0"},
        {"attenuator beyond the list", runwith(px({5}), "Scattering", 0, 4, 1000), 1, kAttenuators,
         "no factor for attenuator number 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, so the case's own run stays the baseline for the comparison below.
        kx::CurrentRun run = c.run;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(kx::normalise(run, c.aperture, c.atts));
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.says), std::string::npos);
        // A run with no map must still have none afterwards, and a run with a map must keep its
        // values.
        EXPECT_EQ(run.RunMap.has_value(), c.run.RunMap.has_value());
        if (run.RunMap) {
            EXPECT_EQ(run.RunMap->v, c.run.RunMap->v);
        }
    }
    // after a failed read the map is empty and stays so
    kx::CurrentRun failed = runwith(Num::emptyvec(), "Scattering", 0, 0, 1000);
    // An empty map is accepted rather than refused, and stays empty.
    EXPECT_TRUE(kx::normalise(failed, 1, kAttenuators));
    EXPECT_TRUE(failed.RunMap->empty());
}

// The background is the mean of the pixels: (1 + 2 + 3 + 4) / 4 = 2.5.
TEST(Background, MeanAndEmptyMap) {
    kx::CurrentRun run = runwith(Num::matrix(2, 2, {1, 2, 3, 4}, Elt::Int), "Scattering", 0, 0, 1);
    ASSERT_TRUE(kx::background(run));
    EXPECT_EQ(*run.BackGround, 2.5);

    kx::CurrentRun empty = runwith(Num::emptyvec(), "Scattering", 0, 0, 1);
    empty.BackGround = 7;
    // An empty map has no mean; the refusal must leave the BackGround already set (7) untouched.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kx::background(empty));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("domain failure"), std::string::npos);
    EXPECT_EQ(*empty.BackGround, 7);
}

// The items as the handlers store them: "NAME = " and the 15-column number text.
kx::VarTbl items(double bg, double ect, double st) {
    // Goes through kx::tbl with real-world steps, so the number text is parsed the same way as a
    // command's would be.
    kx::VarTbl t;
    for (auto [name, x] : {std::pair{"BackGround", bg}, {"EmptyCellT", ect}, {"SampleT", st}})
        kx::tbl(t, 0, kx::Text(name) + " = " + kx::format(Num::scalar(x)), kxtest::realworld());
    return t;
}

// The numbers fit map − BackGround − (SampleT / EmptyCellT) × (empty cell − BackGround), with the
// empty-cell term never below 0: 110 − 100 − 0.5 × 4 = 8, and 150 − 100 − 0 = 50 because 90 lies
// below 100.
TEST(Subecs, HandComputedPixels) {
    struct Case {
        const char* what;
        double bg, ect, st;
        std::vector<double> map, ecs, out;
    };
    const Case cases[] = {
        {"above background less half the empty cell", 100, 0.8, 0.4, {110, 95, 150}, {104, 300, 90}, {8, 0, 50}},
        {"halves round up", 99.5, 1, 1, {100, 100}, {99.5, 12}, {1, 1}},
        {"never below 0", 0, 1, 2, {10}, {6}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kx::RefSets refs;
        refs.C.ECSMap = px(c.ecs, Elt::Real);
        // Dtr 12 puts the run at the C position, so refs.C.ECSMap is the map subtracted.
        kx::CurrentRun run = runwith(px(c.map), "Scattering", 0, 0, 1, 12);
        ASSERT_TRUE(kx::subecs(run, items(c.bg, c.ect, c.st), refs));
        EXPECT_EQ(run.RunMap->type, Elt::Int);
        EXPECT_EQ(run.RunMap->v, c.out);
    }
}

TEST(Subecs, PositionByDtr) {
    // Dtr up to 30, negative values included, takes the C map and anything above takes the O map:
    // with BackGround 0 and both transmissions 1, 50 − 10 = 40 or 50 − 20 = 30.
    for (auto [dtr, posC] : {std::pair{30.0, true}, {30.5, false}, {-5.0, true}, {300.0, false}}) {
        SCOPED_TRACE(dtr);
        kx::RefSets refs;
        refs.C.ECSMap = px({10});
        refs.O.ECSMap = px({20});
        kx::CurrentRun run = runwith(px({50}), "Scattering", 0, 0, 1, dtr);
        ASSERT_TRUE(kx::subecs(run, items(0, 1, 1), refs));
        EXPECT_EQ(run.RunMap->v[0], posC ? 40 : 30);
    }
}

// Dtr 100 selects the O map, whose one value serves all four pixels: 5 − 1 − 0 = 4, the term 0 − 1
// being held at 0.
TEST(Subecs, SingleValueStandsForEveryPixel) {
    kx::RefSets refs;
    refs.O.ECSMap = Num::vector({0});  // what getmaps leaves for a missing file
    kx::CurrentRun run = runwith(Num::matrix(2, 2, {5, 6, 7, 8}, Elt::Int), "Scattering", 0, 0, 1, 100);
    ASSERT_TRUE(kx::subecs(run, items(1, 1, 1), refs));
    EXPECT_EQ(run.RunMap->v, (std::vector<double>{4, 5, 6, 7}));
}

TEST(Subecs, Refusals) {
    struct Case {
        const char* what;
        kx::VarTbl t;
        bool ecsset;
        Num ecs;
        const char* says;
    };
    kx::VarTbl noSampleT;
    kx::tbl(noSampleT, 0, kx::Text("BackGround = 1\nEmptyCellT = 0.5\n"), kxtest::realworld());
    const Case cases[] = {
        {"item absent", noSampleT, true, px({1, 1}), "SampleT holds no number"},
        {"empty-cell transmission 0", items(1, 0, 0.5), true, px({1, 1}), "EmptyCellT is 0"},
        {"no empty-cell map yet", items(1, 1, 1), false, Num(), "undefined value (ECSMapC) used"},
        {"shapes differ", items(1, 1, 1), true, px({1, 1, 1}), "shape failure"},
    };
    // Every refusal returns false, names its reason on standard error and leaves the map at {5,
    // 6}; at Dtr 0 the C map is the one that must be present.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kx::RefSets refs;
        if (c.ecsset) refs.C.ECSMap = c.ecs;
        kx::CurrentRun run = runwith(px({5, 6}), "Scattering", 0, 0, 1, 0);
        // Standard output is captured too so the refusals print nothing into the test log; only
        // standard error is checked.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(kx::subecs(run, c.t, refs));
        const std::string err = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(run.RunMap->v, (std::vector<double>{5, 6}));
    }
}

// Dtr 30 saves to ecsc.map and 30.5 to ecso.map. Integer maps are written in 7-column fields and
// real maps in 15-column fields, and the in-memory map keeps its element type.
TEST_F(Corrections, SaveecsKeepsEachPositionInItsFile) {
    kx::RefSets refs;
    kx::CurrentRun a = runwith(Num::matrix(1, 2, {3, 4}, Elt::Int), "Scattering", 0, 0, 1, 30);
    kx::CurrentRun b = runwith(Num::matrix(1, 2, {0.5, 2}, Elt::Real), "Scattering", 0, 0, 1, 30.5);
    std::optional<kx::MapFileError> unwritten;
    ASSERT_TRUE(kx::saveecs(a, refs, unwritten, kxtest::realworld()));
    ASSERT_TRUE(kx::saveecs(b, refs, unwritten, kxtest::realworld()));
    EXPECT_FALSE(unwritten);
    EXPECT_EQ(slurp("ecsc.map"), "      3      4\n");
    EXPECT_EQ(slurp("ecso.map"), "            0.5              2\n");
    EXPECT_EQ(refs.C.ECSMap->type, Elt::Int);
    EXPECT_EQ(refs.O.ECSMap->type, Elt::Real);
    // and getmaps takes them up again, floored
    kx::RefSets again;
    kx::EffState eff;
    kx::CurrentRun run;
    testing::internal::CaptureStderr();
    kx::getmaps(again, eff, run, kxtest::realworld());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(again.C.ECSMap->v, (std::vector<double>{3, 4}));
    EXPECT_EQ(again.O.ECSMap->v, (std::vector<double>{0, 2}));
}

// An empty map from a failed read is refused; both the file and the map in memory keep the earlier
// {9}, and no write error is recorded.
TEST_F(Corrections, SaveecsAfterAFailedReadKeepsTheOldMap) {
    kx::RefSets refs;
    std::optional<kx::MapFileError> unwritten;
    ASSERT_TRUE(kx::saveecs(runwith(px({9}), "Scattering", 0, 0, 1, 0), refs, unwritten, kxtest::realworld()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kx::saveecs(runwith(Num::emptyvec(), "Scattering", 0, 0, 1, 0), refs, unwritten, kxtest::realworld()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("empty-cell map kept"), std::string::npos);
    EXPECT_FALSE(unwritten);
    EXPECT_EQ(slurp("ecsc.map"), "      9\n");
    EXPECT_EQ(refs.C.ECSMap->v, std::vector<double>{9});
}

// A directory standing at ecsc.map makes the write fail with EISDIR; saveecs returns false,
// records the file and the reason in unwritten, and keeps the old map in memory.
TEST_F(Corrections, SaveecsThatCannotWriteItsFileKeepsTheOldMap) {
    kx::RefSets refs;
    std::optional<kx::MapFileError> unwritten;
    ASSERT_TRUE(kx::saveecs(runwith(px({9}), "Scattering", 0, 0, 1, 0), refs, unwritten, kxtest::realworld()));
    fs::remove("ecsc.map");
    fs::create_directory("ecsc.map");  // a name that cannot take a file
    EXPECT_FALSE(kx::saveecs(runwith(px({5}), "Scattering", 0, 0, 1, 0), refs, unwritten, kxtest::realworld()));
    ASSERT_TRUE(unwritten);
    EXPECT_EQ(unwritten->file, "ecsc.map");
    EXPECT_EQ(unwritten->reason, std::strerror(EISDIR));
    EXPECT_EQ(refs.C.ECSMap->v, std::vector<double>{9});
    EXPECT_TRUE(fs::is_directory("ecsc.map"));
}

}  // namespace
