// The analyse driver on generated run pairs in a scratch working directory,
// with the viewers' outside world (clock, sleep, process lookup, shell)
// recorded instead of run. The I(q) of a pair is checked against an
// independent reckoning of the whole correction.
#include <gtest/gtest.h>

#include "lib/realworld.h"
#include "platform/processes.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analyse/pairscene.h"
#include "lib/workdir.h"
#include "pages/graph.h"
#include "params/vartbl.h"
#include "reduce/analyse.h"
#include "util/numtext.h"
#include "util/text.h"

namespace fs = std::filesystem;
using kx::Elt;
using kx::Num;

namespace {

using namespace pairscene;

Num map(const std::vector<double>& v, Elt type = Elt::Real) { return Num::matrix(R, C, v, type); }

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct Analyse : testing::Test {
    fs::path old, dir;
    kx::CurrentRun run;
    kx::XvState xv;
    kx::VarTbl t;
    kx::InstrSetup setup;
    kx::PsGrState gr;
    kx::RefSets refs;
    kx::EffState eff;
    std::vector<std::string> shells;
    kx::MapPicBuffers pic;
    // The clock, the sleeps, the lookup and the shell faked (SetUp); the files real.
    kx::World world = kxtest::realsteps<&kx::World::readname, &kx::World::openread, &kx::World::putfile,
                                        &kx::World::putpieces>();
    kx::AnalyseState s{run, xv, gr, t, setup, refs, eff, pic, 0, world};
    kx::gen::RunSpec trans, scat;

    void SetUp() override {
        old = fs::current_path();
        dir = kxtest::scratchdir("kxanalyse");
        kxtest::copyinstallation(dir);
        fs::create_directories(dir / "data");
        fs::current_path(dir);
        std::ofstream("paramfoota.qtf") << "1043 978 moveto gsRot270 [(        Analysed Data)][FSm][Fhb][[0 0]] lShow gr\n";
        std::ofstream("paramfoot.qtf") << "raw footer\n";
        setup.Path = (dir / "data").string() + "/";
        world.clock = [] { return 1e9; };
        world.sleep = [](double) {};
        world.getprocn = [](const kx::Text&) { return Num::vector({4242}, kx::Elt::Int); };
        world.shell = [this](const kx::Text& c) {
            // What makes the page body (and the analysed footer) runs for real, unrecorded.
            if (c.rfind("sed ", 0) == 0 || c.rfind("cp ", 0) == 0) return kxtest::realworld().shell(c);
            shells.push_back(c);
            return 0;
        };
        kx::tbl(t, 0, kx::Text("Attenuators = 1 266.2 1000 5000\nApertureNo = 1\nApertures = 1 16.85\n"
                               "BackGround = 500\nCoefWC = 0.8 0.01 0 0 0\nCoefWO = 2 0 0 0 0\n"
                               "EmptyCellTO = 1 | other position\n"), kxtest::realworld());
        trans = directbeam(2001);
        scat = sample(2002);
        kx::tbl(t, 0, "EmptyCellTC = " + kx::format(Num::scalar(emptycell(trans))) + " | empty cell, position C", kxtest::realworld());
        refs.C.ECSMap = map(ecs(), Elt::Int);
        refs.C.RefMap = map(ref());
        refs.C.WMask = map(wmask(), Elt::Bool);
        eff.EffDet = map(effdet());
    }
    void TearDown() override {
        fs::current_path(old);
        fs::remove_all(dir);
    }

    void write(kx::gen::RunSpec r, long numor) {
        r.Numor = numor;
        ASSERT_NE(kx::gen::writerun(setup.Path, r), "");
    }

    double item(const char* name) {
        const Num n = kx::execute(kx::getvalue(t, name));
        return n.empty() ? NAN : n.v[0];
    }
    std::vector<double> items(const char* name) { return kx::execute(kx::getvalue(t, name)).v; }
    std::string itemline(const char* name) { return kx::varline(t, name); }

    // analyse over the list, its standard output and error caught.
    int run_(std::vector<double> numors, std::string* out = nullptr, std::string* err = nullptr) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int r = kx::analyse(s, setup.Path, Num::vector(numors, Elt::Int));
        const std::string o = testing::internal::GetCapturedStdout(), e = testing::internal::GetCapturedStderr();
        if (out) *out = o;
        if (err) *err = e;
        return r;
    }

    // What the pair must give, reckoned apart from the product from the table items it left.
    pairref::Result expected() {
        const auto c = items("Centre");
        return pairscene::expected(scat, c.at(0), c.at(1), item("SampleT"), item("EmptyCellT"));
    }
};

TEST_F(Analyse, APairGivesTheCorrectedCurveAndItsTableItems) {
    write(trans, 2001);
    write(scat, 2002);
    std::string out;
    ASSERT_EQ(run_({2001, 2002}, &out), 1) << out;
    EXPECT_EQ(*run.Numor, 2002);
    EXPECT_EQ(count(out, "att:\n      4\n"), 4u) << out;

    // The centre is the direct beam's, stored with two numbers; the peak is SampleT.
    const auto c = items("Centre");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NEAR(c[0], CxPix * 7.5, 1.5);
    EXPECT_NEAR(c[1], CyPix * 7.5, 1.5);
    EXPECT_EQ(kx::getvalue(t, "Peak"), kx::getvalue(t, "SampleT"));
    EXPECT_GT(item("Peak"), 0);
    // EmptyCellT takes value and comment of the position's item; Att is SampleT / EmptyCellT.
    EXPECT_EQ(itemline("EmptyCellT").substr(itemline("EmptyCellT").find('=')),
              itemline("EmptyCellTC").substr(itemline("EmptyCellTC").find('=')));
    EXPECT_NEAR(item("Att"), item("SampleT") / item("EmptyCellT"), 1e-6 * item("Att"));
    EXPECT_NEAR(item("Att"), 0.7, 0.15);

    const auto want = expected();
    ASSERT_TRUE(run.Iq);
    ASSERT_EQ(run.Iq->rows(), want.iq.size());
    for (std::size_t k = 0; k < want.iq.size(); ++k) {
        EXPECT_NEAR(run.Iq->at(k, 0), want.iq[k].r, 1e-6 * want.iq[k].r) << "row " << k;
        EXPECT_NEAR(run.Iq->at(k, 1), want.iq[k].y, 1e-6 * std::fabs(want.iq[k].y) + 1e-9) << "row " << k;
    }
    // The map in work is the real result map, the masks are those of the pixels used.
    ASSERT_TRUE(run.RunMap && run.Mask && eff.EffMask);
    EXPECT_EQ(run.RunMap->type, Elt::Real);
    for (std::size_t k = 0; k < want.map.size(); ++k) {
        ASSERT_NEAR(run.RunMap->v[k], want.map[k], 1e-6 * std::fabs(want.map[k]) + 1e-9) << "pixel " << k;
        ASSERT_EQ(run.Mask->v[k], want.mask[k]) << "pixel " << k;
        ASSERT_EQ(eff.EffMask->v[k], eff.EffDet->v[k] != 0) << "pixel " << k;
    }
    // The footer of the analysed data, and the result's pages converted.
    EXPECT_EQ(slurp("paramfoot.qtf"), slurp("paramfoota.qtf"));
    EXPECT_NE(slurp("radial.qtf").find("(2002)"), std::string::npos);
    EXPECT_GE(count(slurp("runmap.qtf"), "image"), 1u);
}

TEST_F(Analyse, PairsAreTheTwoHalvesOfTheListAndAFailureEndsTheCall) {
    // 3001/3003 a good pair; 3002 missing; a fifth run is dropped.
    write(trans, 3001);
    write(scat, 3003);
    write(scat, 3004);
    write(trans, 3005);
    std::string out;
    EXPECT_EQ(run_({3001, 3002, 3003, 3004, 3005}, &out), 1);
    EXPECT_NE(out.find(" ... analyse: numor 3002 bad transmission data\n"), std::string::npos) << out;
    EXPECT_EQ(*run.Numor, 3002);
    EXPECT_EQ(out.find("3005"), std::string::npos) << out;

    // A single run forms no pair: nothing is read or said.
    run.Numor = 1;
    EXPECT_EQ(run_({3001}, &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(*run.Numor, 1);
}

TEST_F(Analyse, RunsThatCannotBeAPairAreReportedAndChangeWhatTheyShould) {
    struct Case {
        const char* name;
        bool transthere, transok, scatthere, scatok;
        const char* message;
        bool centrestored;  // the transmission half was done
    } cases[] = {
        {"missing transmission run", false, true, true, true, " ... analyse: numor 4001 bad transmission data\n", false},
        {"scattering run first", true, false, true, true, " ... numor 4001 is scattering data, should be transmission.\n",
         false},
        {"missing scattering run", true, true, false, true, " ... analyse: numor 4002 bad scattering data\n", true},
        {"transmission run second", true, true, true, false,
         " ... numor 4002 is transmission data, should be scattering.\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(setup.Path);
        fs::create_directories(setup.Path);
        kx::tbl(t, 0, kx::Text("#clear\nAttenuators = 1 266.2 1000 5000\nApertureNo = 1\nApertures = 1\n"), kxtest::realworld());
        if (c.transthere) write(c.transok ? trans : scat, 4001);
        if (c.scatthere) write(c.scatok ? scat : trans, 4002);
        shells.clear();
        std::string out;
        EXPECT_EQ(run_({4001, 4002}, &out), 0);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(count(out, "att:\n"), c.centrestored ? 2u : 0u) << out;
        EXPECT_EQ(items("Centre").size(), c.centrestored ? 2u : 0u);
        EXPECT_EQ(items("SampleT").size(), c.centrestored ? 1u : 0u);
        EXPECT_EQ(items("Att").size(), 0u);
        // A run of the wrong type was shown before it was refused; the result page never.
        const bool wrongtype = c.transthere && c.scatthere;
        EXPECT_EQ(slurp("paramfoot.qtf"), "raw footer\n");
        bool conv = false;
        for (auto& sh : shells) conv |= sh.find("param.qtf") != std::string::npos;
        EXPECT_EQ(conv, wrongtype || c.centrestored);
    }
}

TEST_F(Analyse, TheDetectorPositionChoosesTheReferenceSet) {
    // Dtr 30 is still position C; 30.5 is O, whose maps are unset here.
    struct Case {
        double dtr;
        int result;
        const char* emptycell;
        const char* stderrpart;
    } cases[] = {
        {30, 1, "EmptyCellTC", ""},
        {30.5, 0, "EmptyCellTO", "undefined value (RefMapO) used"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dtr);
        auto t2 = trans, s2 = scat;
        t2.Header.Dtr = s2.Header.Dtr = c.dtr;
        write(t2, 5001);
        write(s2, 5002);
        const Num before = s2.Map;
        std::string out, err;
        EXPECT_EQ(run_({5001, 5002}, &out, &err), c.result) << out << err;
        EXPECT_EQ(itemline("EmptyCellT").substr(itemline("EmptyCellT").find('=')),
                  itemline(c.emptycell).substr(itemline(c.emptycell).find('=')));
        EXPECT_NE(err.find(c.stderrpart), std::string::npos) << err;
        // A refused pair leaves the map as read: nothing normalised.
        if (c.result == 0) {
            EXPECT_EQ(run.RunMap->v, before.v);
            EXPECT_EQ(count(out, "att:\n"), 2u);
        }
    }
}

TEST_F(Analyse, SettingsThatCannotServeRefuseThePairBeforeTheMapIsTouched) {
    write(trans, 6001);
    write(scat, 6002);
    struct Case {
        const char* name;
        const char* setting;
        const char* message;
    } cases[] = {
        {"no water fit", "CoefWC = none", "CoefWC holds no number"},
        {"empty cell 0", "EmptyCellTC = 0", "EmptyCellT (from EmptyCellTC) must be one number other than 0"},
        {"water fit 0", "CoefWC = 0 0 0 0 0", "domain failure: the water reference gives 0"},
        {"no aperture", "ApertureNo = 3", "ApertureNo 3 names no aperture of Apertures"},
        {"no background", "BackGround = none", "BackGround holds no number"},
    };
    const kx::VarTbl good = t;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t = good;
        kx::tbl(t, 0, kx::Text("Att = 0.123\n") + c.setting + "\n", kxtest::realworld());
        std::string out, err;
        EXPECT_EQ(run_({6001, 6002}, &out, &err), 0);
        EXPECT_NE(out.find(c.message), std::string::npos) << out << err;
        if (*run.Numor == 6002) {
            EXPECT_EQ(run.RunMap->v, scat.Map.v);
        }
        // A stale Att of an earlier pair is never taken for this one.
        if (std::string(c.name) == "empty cell 0") {
            EXPECT_EQ(kx::noblanks(kx::getvalue(t, "Att")), "0.123");
        }
    }
    // Without the empty-cell map of the position (no saveecs, no getmaps).
    t = good;
    refs.C.ECSMap.reset();
    std::string out, err;
    EXPECT_EQ(run_({6001, 6002}, &out, &err), 0);
    EXPECT_NE(err.find("undefined value (ECSMapC) used"), std::string::npos) << err;
    EXPECT_EQ(run.RunMap->v, scat.Map.v);
}

// A pair before the calibration has made what it needs: every item and
// reference map it lacks is said, with what makes it, in the order the
// calibration makes them, and the pair is refused with its map as read.
// What getmaps leaves for a map file that is not there (the single value 0)
// is missing too, but an empty-cell map of 0 serves: it is only said.
TEST_F(Analyse, WhatAPairLacksIsSaidWithWhatMakesIt) {
    write(trans, 6101);
    write(scat, 6102);
    const std::string BG = " ... analyse: BackGround holds no number: set by background on the blocked beam's normalised run";
    const std::string ECT = " ... analyse: EmptyCellTC holds no number: getpeak on the empty cell's normalised direct beam "
                            "at C, then copy Peak EmptyCellTC";
    const std::string CoefW = " ... analyse: CoefWC holds no number: deteff on water at C, then copy CoefW CoefWC";
    const std::string ECS = " ... analyse: no empty-cell map of position C: saveecs on the empty cell's run at C makes it, "
                            "getmaps reads ecsc.map";
    const std::string Ref = " ... analyse: no water reference map of position C: deteff or attqmask on water at C makes "
                            "it, getmaps reads refc.map";
    const std::string WMask = " ... analyse: no water mask of position C: deteff, attqmask or makemask at C makes it, "
                              "getmaps reads wmaskc.map";
    const std::string Eff = " ... analyse: no detector efficiency: deteff on water makes it, getmaps reads detector.map";
    const std::string ECSfile = " ... analyse: no empty-cell map of position C: getmaps found no map in ecsc.map, so the "
                                "empty cell is taken as 0; saveecs on the empty cell's run at C makes it";
    const std::string Reffile = " ... analyse: no water reference map of position C: getmaps found no map in refc.map; "
                                "deteff or attqmask on water at C makes it";
    const std::string WMaskfile = " ... analyse: no water mask of position C: getmaps found no map in wmaskc.map; deteff, "
                                  "attqmask or makemask at C makes it";
    const std::string Efffile = " ... analyse: no detector efficiency: getmaps found no map in detector.map; deteff on "
                                "water makes it";
    const Num nofile = Num::vector({0});  // what getmaps reads from a map file that is not there
    enum Items { AllItems, NoItems };
    struct Case {
        const char* name;
        Items items;
        std::optional<Num> ecs, ref, wmask, effdet;  // unset, what getmaps read from no file, or a map
        int result;
        std::vector<std::string> said;
        std::vector<std::string> unsetnames;
    };
    const Case cases[] = {
        {"a fresh folder: nothing made, no getmaps", NoItems, {}, {}, {}, {}, 0,
         {BG, ECT, ECS, CoefW, Ref, WMask, Eff}, {"ECSMapC", "RefMapC", "WMaskC", "EffDet"}},
        {"the settings there, getmaps without map files", AllItems, nofile, nofile, nofile, nofile, 0,
         {ECSfile, Reffile, WMaskfile, Efffile}, {}},
        {"only the detector efficiency never made", AllItems, map(ecs(), Elt::Int), map(ref()),
         map(wmask(), Elt::Bool), {}, 0, {Eff}, {"EffDet"}},
        {"only the water mask's file not there", AllItems, map(ecs(), Elt::Int), map(ref()), nofile,
         map(effdet()), 0, {WMaskfile}, {}},
        {"only the empty-cell map's file not there: the pair goes on", AllItems, nofile, map(ref()),
         map(wmask(), Elt::Bool), map(effdet()), 1, {ECSfile}, {}},
    };
    const kx::VarTbl good = t;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t = good;
        if (c.items == NoItems)
            kx::tbl(t, 0, kx::Text("#clear\nAttenuators = 1 266.2 1000 5000\nApertureNo = 1\nApertures = 1 16.85\n"),
                    kxtest::realworld());
        refs.C.ECSMap = c.ecs;
        refs.C.RefMap = c.ref;
        refs.C.WMask = c.wmask;
        eff.EffDet = c.effdet;
        std::string out, err;
        EXPECT_EQ(run_({6101, 6102}, &out, &err), c.result) << out << err;
        std::vector<std::string> said;
        std::istringstream lines(out);
        for (std::string l; std::getline(lines, l);)
            if (l.rfind(" ... analyse: ", 0) == 0) said.push_back(l);
        EXPECT_EQ(said, c.said) << out;
        for (const std::string& name : c.unsetnames)
            EXPECT_NE(err.find("undefined value (" + name + ") used\n"), std::string::npos) << err;
        if (c.result == 0) {
            EXPECT_EQ(run.RunMap->v, scat.Map.v);
            EXPECT_EQ(count(out, "att:\n"), 2u) << out;
        }
    }
}


}  // namespace

namespace {

TEST(NormSettings, TheApertureNamedByApertureNoAndAllAttenuators) {
    struct Case {
        const char* settings;
        double aperture;  // NAN: refused
    } cases[] = {
        {"ApertureNo = 1\nApertures = 1 16.85\n", 1},
        {"ApertureNo = 2\nApertures = 1 16.85\n", 16.85},
        {"ApertureNo = 2.7\nApertures = 1 16.85\n", 16.85},
        {"ApertureNo = 5\nApertures = 3\n", 3},  // one number serves every ApertureNo
        {"ApertureNo = 3\nApertures = 1 16.85\n", NAN},
        {"ApertureNo = 0\nApertures = 1 16.85\n", NAN},
        {"ApertureNo = none\nApertures = 1 16.85\n", NAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        kx::VarTbl t;
        kx::tbl(t, 0, kx::Text("Attenuators = 1 266.2 1000 5000\n") + c.settings, kxtest::realworld());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const auto a = kx::normsettings(t, "normalise");
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        if (std::isnan(c.aperture)) {
            EXPECT_FALSE(a);
            EXPECT_EQ(out.rfind(" ... normalise: ", 0), 0u) << out;
            continue;
        }
        ASSERT_TRUE(a);
        EXPECT_EQ(a->Aperture, c.aperture);
        EXPECT_EQ(a->Attenuators.v, (std::vector<double>{1, 266.2, 1000, 5000}));
        EXPECT_EQ(a->Attenuators.type, Elt::Real);
    }
}

}  // namespace
