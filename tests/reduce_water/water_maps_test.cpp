// The water maps on generated flat water runs read by the real reader: the
// mask with its widened beam-stop hole, the reference map, the efficiency
// sums and EffDet, the map files read back by getmaps, makemask, and the
// calls that must refuse and change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <sstream>

#include "lib/realworld.h"
#include "reduce/mapfiles.h"
#include "reduce_water/waterscratch.h"
#include "util/numtext.h"

using namespace kxwater;

namespace {

constexpr int R = 40, C = 40;

// The beam-stop shadow about the detector middle, inside the 16 x 20 rectangle.
const Block Hole{17, 24, 17, 24};

Block grown(const Block& b, int e) { return {b.r0 - e, b.r1 + e, b.c0 - e, b.c1 + e}; }

bool corner(const Block& b, int r, int c) { return (r == b.r0 || r == b.r1) && (c == b.c0 || c == b.c1); }

// Pixels (r, c), from 1, where a map is 0.
std::set<std::pair<int, int>> zeros(const Num& m) {
    std::set<std::pair<int, int>> z;
    for (std::size_t i = 0; i < m.rows(); ++i)
        for (std::size_t j = 0; j < m.cols(); ++j)
            if (m.at(i, j) == 0) z.insert({int(i) + 1, int(j) + 1});
    return z;
}

// The pixels of blocks (wrapped onto the map), less their corners when asked.
std::set<std::pair<int, int>> pixelsof(const std::vector<Block>& bs, bool corners = true) {
    std::set<std::pair<int, int>> z;
    for (const Block& b : bs)
        for (int r = b.r0; r <= b.r1; ++r)
            for (int c = b.c0; c <= b.c1; ++c)
                if (corners || !corner(b, r, c)) z.insert({(r - 1 + R) % R + 1, (c - 1 + C) % C + 1});
    return z;
}

// The water mask of flat runs with dark blocks: the corner pixel of a dark
// block sees five lit pixels among its nine and passes; every other pixel of
// the block fails. A hole (of at least 2 Ext rows and columns along its
// edges) grows by Ext on every side, and stays without its corner pixels.
std::set<std::pair<int, int>> masked(const std::vector<Block>& bs) { return pixelsof(bs, false); }

double maxdiff(const Num& a, const Num& b) {
    EXPECT_EQ(a.size(), b.size());
    double d = 0;
    for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) d = std::max(d, std::fabs(a.v[k] - b.v[k]));
    return d;
}

struct WaterMaps : WaterScratch {
    // A water run shown: its map read, a flat I(q) page of the same level.
    void shown(double level, const std::vector<Block>& holes, double Dtr = 5, double iqlevel = 0) {
        waterrun(1100, R, C, level, holes, Dtr);
        iqpage(flatiq(iqlevel ? iqlevel : level));
    }
    // What getmaps reads back from the map files, as in a later start.
    struct ReadBack {
        kx::RefSets refs;
        kx::EffState eff;
        kx::CurrentRun run;
    };
    static ReadBack readback() {
        ReadBack b;
        testing::internal::CaptureStderr();
        kx::getmaps(b.refs, b.eff, b.run, kxtest::realworld());
        testing::internal::GetCapturedStderr();
        return b;
    }
    // Everything a refused call must leave as it was.
    Text snapshot() {
        std::ostringstream o;
        auto put = [&](const char* name, const std::optional<Num>& m) {
            o << name << ": " << (m ? kx::format(*m) + " shape " + std::to_string(m->rows()) : "unset") << "\n";
        };
        put("RunMap", run.RunMap), put("Mask", run.Mask), put("Iq", run.Iq);
        put("RefMapC", refs.C.RefMap), put("WMaskC", refs.C.WMask), put("RefMapO", refs.O.RefMap),
            put("WMaskO", refs.O.WMask);
        put("EffMap", eff.EffMap), put("EffMask", eff.EffMask), put("EffDet", eff.EffDet), put("EMap", eff.EMap);
        o << "PS: " << pg.PS.value_or("unset") << "\n";
        for (auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) o << e.path().filename() << ": " << slurp(e.path()) << "\n";
        o << "shell: " << world.commands.size() << "\n";
        return o.str();
    }
};

const kx::CentreAttWExt Middle{0, 0, 0.5, 2};

}  // namespace

TEST_F(WaterMaps, OneWaterRunGivesItsReferenceMapMaskAndEfficiency) {
    const Block dead{3, 5, 30, 32};  // outside the rectangle: masked, not widened
    shown(400, {Hole, dead});
    const Text iqtext = slurp("radial.qtf");
    kx::clearwater(eff);
    const auto Coef = kx::deteff(s, Middle, run.Iq);
    ASSERT_TRUE(Coef);
    EXPECT_NEAR(Coef->v[0], 400, 1e-9);

    // The mask: the hole grown by 2 on every side, the dead block as it was.
    ASSERT_TRUE(run.Mask);
    EXPECT_EQ(zeros(*run.Mask), masked({grown(Hole, 2), dead}));
    EXPECT_EQ(run.Mask->type, Elt::Bool);
    ASSERT_TRUE(refs.C.WMask && refs.C.RefMap);
    EXPECT_EQ(refs.C.WMask->v, run.Mask->v);
    EXPECT_FALSE(refs.O.WMask || refs.O.RefMap) << "position O is left alone";

    ASSERT_TRUE(eff.EffDet && eff.EMap && eff.EffMap && eff.EffMask);
    // EffDet = EMap after one run: 1 where the run was used and lit, else 0.
    std::set<std::pair<int, int>> dark = masked({grown(Hole, 2), dead});
    dark.merge(pixelsof({Hole, dead}));
    Num want = *run.Mask;
    for (const auto& [r, c] : dark) want.at(r - 1, c - 1) = 0;
    EXPECT_LT(maxdiff(*eff.EffDet, want), 1e-9);
    EXPECT_LT(maxdiff(*eff.EMap, want), 1e-9);
    EXPECT_EQ(eff.EffMask->v, run.Mask->v);

    // The reference map: the flat fit over the water's angular transmission.
    for (int r = 1; r <= R; r += 7)
        for (int c = 1; c <= C; c += 5) {
            const double x = c - 0.5 - C / 2.0, y = r - 0.5 - R / 2.0;
            const double th = std::atan(std::hypot(x, y) * 7.5 / 10000);
            EXPECT_NEAR(refs.C.RefMap->at(r - 1, c - 1), 1 / std::pow(0.5, (1 / std::cos(th) - 1) / 2), 1e-9)
                << r << " " << c;
        }

    // The map files read back as the maps.
    for (const char* f : {"refc.map", "wmaskc.map", "detector.map"}) EXPECT_TRUE(fs::exists(f)) << f;
    for (const char* f : {"refo.map", "wmasko.map"}) EXPECT_FALSE(fs::exists(f)) << f;
    const ReadBack b = readback();
    const auto& [back, effback, runback] = b;
    ASSERT_TRUE(back.C.RefMap && back.C.WMask && effback.EffDet && runback.Mask);
    EXPECT_LT(maxdiff(*back.C.RefMap, *refs.C.RefMap), 1e-6);
    EXPECT_EQ(back.C.WMask->v, refs.C.WMask->v);
    EXPECT_LT(maxdiff(*effback.EffDet, *eff.EffDet), 1e-6);
    EXPECT_EQ(zeros(*runback.Mask), zeros(*eff.EffDet)) << "Mask: where EffDet is not 0";

    // The picture and the parameter page; the I(q) page extended and converted twice.
    const Text page = slurp("radial.qtf");
    ASSERT_EQ(page.rfind(iqtext, 0), 0u);
    std::vector<Text> pens;  // the colour and width lines added after the I(q) page
    for (std::size_t p = iqtext.size(), e; (e = page.find('\n', p)) != Text::npos; p = e + 1) {
        const Text line = page.substr(p, e - p);
        if (line.find("pC PC") != Text::npos || line.find(" SP") != Text::npos) pens.push_back(line);
    }
    EXPECT_EQ(pens, (std::vector<Text>{"0 0 0 pC PC", " 0       1 SP ", " 0       3 SP ", "0 256 256 pC PC", "0 0 0 pC PC",
                                       "0 0 256 pC PC", "0 256 256 pC PC", "0 0 0 pC PC"}));
    EXPECT_NE(slurp("runmap.qtf").find("Detector Efficiency"), Text::npos);
    int iq = 0, param = 0;
    for (const auto& c : world.commands) iq += c == "qtf2ps radial.qtf > radial.ps", param += c == "qtf2ps param.qtf > param.ps";
    EXPECT_EQ(iq, 2);
    EXPECT_EQ(param, 1);
}

TEST_F(WaterMaps, TheBeamStopHoleGrowsByExtendBS) {
    const Block atedge{17, 24, 1, 6};  // within 2 pixels of column 1: the widening wraps
    struct Case {
        const char* what;
        kx::CentreAttWExt arg;
        Block hole;
        std::vector<Block> want;
    } cases[] = {
        {"Ext 0", {0, 0, 0.5, 0}, Hole, {Hole}},
        {"Ext 1", {0, 0, 0.5, 1}, Hole, {grown(Hole, 1)}},
        {"Ext 2", {0, 0, 0.5, 2}, Hole, {grown(Hole, 2)}},
        {"Ext 2.7 acts as 2", {0, 0, 0.5, 2.7}, Hole, {grown(Hole, 2)}},
        {"Ext 3", {0, 0, 0.5, 3}, Hole, {grown(Hole, 3)}},
        {"at the edge", {-17 * 7.5, 0, 0.5, 2}, atedge, {grown(atedge, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shown(400, {c.hole});
        ASSERT_TRUE(kx::attqmask(s, c.arg, run.Iq));
        EXPECT_EQ(zeros(*run.Mask), masked(c.want));
        EXPECT_EQ(refs.C.WMask->v, run.Mask->v);
    }
    EXPECT_FALSE(eff.EffMap || eff.EffDet) << "attqmask keeps no sums";
    EXPECT_FALSE(fs::exists("detector.map"));
}

TEST_F(WaterMaps, DetectorTranslationPicksThePosition) {
    struct Case {
        double Dtr;
        bool C;
    } cases[] = {{0, true}, {30, true}, {30.001, false}, {200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Dtr);
        for (const char* f : {"refc.map", "wmaskc.map", "refo.map", "wmasko.map"}) fs::remove(f);
        refs = kx::RefSets{};
        shown(400, {Hole}, c.Dtr);
        ASSERT_TRUE(kx::attqmask(s, Middle, run.Iq));
        const kx::RefSet& used = c.C ? refs.C : refs.O;
        const kx::RefSet& other = c.C ? refs.O : refs.C;
        EXPECT_TRUE(used.RefMap && used.WMask);
        EXPECT_FALSE(other.RefMap || other.WMask);
        EXPECT_TRUE(fs::exists(used.RefFile) && fs::exists(used.WMaskFile));
        EXPECT_FALSE(fs::exists(other.RefFile) || fs::exists(other.WMaskFile));
    }
}

TEST_F(WaterMaps, TwoWaterRunsAverageWhereEachWasUsed) {
    const Block dead{5, 8, 5, 8};
    kx::clearwater(eff);
    shown(400, {Hole});
    ASSERT_TRUE(kx::deteff(s, Middle, run.Iq));
    // Efficiency 0.8: the dark blocks fail and their corners pass as at 1.
    shown(320, {Hole, dead}, 5, 400);
    ASSERT_TRUE(kx::deteff(s, Middle, run.Iq));
    const Num& E = *eff.EffDet;
    for (int r = 1; r <= R; ++r)
        for (int c = 1; c <= C; ++c) {
            // Masked in both runs; the dead block masked in the second, its dark corners used.
            const Block g = grown(Hole, 2);
            const bool hole = g.has(r, c) && !corner(g, r, c);
            const double want = hole ? 0 : !dead.has(r, c) ? 0.9 : corner(dead, r, c) ? 0.5 : 1;
            ASSERT_NEAR(E.at(r - 1, c - 1), want, 1e-9) << r << " " << c;
            ASSERT_EQ(eff.EffMask->at(r - 1, c - 1), hole ? 0 : dead.has(r, c) && !corner(dead, r, c) ? 1 : 2)
                << r << " " << c;
        }
    // clearwater starts the sums again.
    kx::clearwater(eff);
    ASSERT_TRUE(kx::deteff(s, Middle, run.Iq));
    Num second = *run.Mask;
    for (std::size_t k = 0; k < second.size(); ++k) second.v[k] = run.RunMap->v[k] != 0 ? 0.8 * second.v[k] : 0;
    EXPECT_LT(maxdiff(*eff.EffDet, second), 1e-9);
}

TEST_F(WaterMaps, MakemaskMasksTheRectangleAndPixelsOfNoEfficiency) {
    const Block dead{3, 5, 30, 32};
    kx::clearwater(eff);
    shown(400, {Hole, dead});
    ASSERT_TRUE(kx::deteff(s, Middle, run.Iq));
    const Text ref = slurp("refc.map");
    run.Mask = Num::scalar(1);  // as a show leaves it
    ASSERT_TRUE(kx::makemask(s, {0, 0}, {9, 12}));
    // Outside |x| <= 4.5, |y| <= 6 about the middle, and where EffDet > 0.
    std::set<std::pair<int, int>> want = masked({grown(Hole, 2), dead});
    want.merge(pixelsof({Hole, dead}));  // EffDet 0: masked or dark
    for (int r = 1; r <= R; ++r)
        for (int c = 1; c <= C; ++c)
            if (std::fabs(c - 0.5 - C / 2.0) <= 4.5 && std::fabs(r - 0.5 - R / 2.0) <= 6) want.insert({r, c});
    EXPECT_EQ(zeros(*run.Mask), want);
    EXPECT_EQ(refs.C.WMask->v, run.Mask->v);
    const ReadBack b = readback();
    const auto& [back, effback, runback] = b;
    ASSERT_TRUE(back.C.WMask);
    EXPECT_EQ(zeros(*back.C.WMask), want);
    EXPECT_EQ(slurp("refc.map"), ref) << "the reference map stays";
}

TEST_F(WaterMaps, CallsThatCannotBeDoneChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(WaterMaps&)> prepare;
        std::function<bool(WaterMaps&)> call;
        const char* message;
    } cases[] = {
        {"deteff before clearwater", [](WaterMaps&) {},
         [](WaterMaps& m) { return bool(kx::deteff(m.s, Middle, m.run.Iq)); }, "undefined value (EffMap) used"},
        {"EffMask unset",
         [](WaterMaps& m) { m.eff.EffMap = Num::scalar(0); },
         [](WaterMaps& m) { return bool(kx::deteff(m.s, Middle, m.run.Iq)); }, "undefined value (EffMask) used"},
        {"sums of another map size",
         [](WaterMaps& m) {
             kx::clearwater(m.eff);
             m.eff.EffMap = Num::matrix(8, 8, std::vector<double>(64, 1));
         },
         [](WaterMaps& m) { return bool(kx::deteff(m.s, Middle, m.run.Iq)); }, "length failure"},
        {"no I(q) yet", [](WaterMaps& m) { kx::clearwater(m.eff); m.run.Iq.reset(); },
         [](WaterMaps& m) { return bool(kx::deteff(m.s, Middle, m.run.Iq)); }, "undefined value (Iq) used"},
        {"water transmission 0", [](WaterMaps& m) { kx::clearwater(m.eff); },
         [](WaterMaps& m) { return bool(kx::deteff(m.s, {0, 0, 0, 2}, m.run.Iq)); }, "AttW"},
        {"attqmask, no water scattered",
         [](WaterMaps& m) { m.run.Iq = curveof(30, 0.001, [](double, int) { return 0.0; }); },
         [](WaterMaps& m) { return bool(kx::attqmask(m.s, Middle, m.run.Iq)); }, "domain failure"},
        {"makemask before EffDet", [](WaterMaps&) {},
         [](WaterMaps& m) { return kx::makemask(m.s, {0, 0}, {9, 12}); }, "undefined value (EffDet) used"},
        {"makemask on a cropped map",
         [](WaterMaps& m) {
             m.eff.EffDet = Num::matrix(R, C, std::vector<double>(R * C, 1));
             m.run.RunMap = Num::matrix(10, 12, std::vector<double>(120, 5), Elt::Int);
         },
         [](WaterMaps& m) { return kx::makemask(m.s, {0, 0}, {9, 12}); }, "length failure"},
        {"watermap with no run read",
         [](WaterMaps& m) { m.run.RunMap.reset(); },
         [](WaterMaps& m) { return kx::watermap(m.s, Middle, Num::vector({400, 0, 0, 0, 0})); },
         "undefined value (RunMap) used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : {"refc.map", "wmaskc.map", "detector.map", "runmap.qtf"}) fs::remove(f);
        eff = kx::EffState{};
        refs = kx::RefSets{};
        shown(400, {Hole});
        run.Mask = Num::scalar(1);
        pg.PS = Text("page in work\n");
        c.prepare(*this);
        const Text before = snapshot();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(c.call(*this));
        const Text err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), Text::npos) << err;
        EXPECT_EQ(snapshot(), before);
    }
}

// A map file that cannot be written (its name is a folder here) stops the
// step before anything is stored: no map in memory changes, and the other
// files of the step keep their old bytes; the folder is named.
TEST_F(WaterMaps, AMapFileThatCannotBeWrittenChangesNoMap) {
    struct Case {
        const char* blocked;
        std::function<bool(WaterMaps&)> call;
    } cases[] = {
        {"detector.map", [](WaterMaps& m) { return bool(kx::deteff(m.s, Middle, m.run.Iq)); }},
        {"refc.map", [](WaterMaps& m) { return bool(kx::deteff(m.s, Middle, m.run.Iq)); }},
        {"wmaskc.map", [](WaterMaps& m) { return bool(kx::attqmask(m.s, Middle, m.run.Iq)); }},
        {"wmaskc.map", [](WaterMaps& m) { return kx::makemask(m.s, {0, 0}, {9, 12}); }},
    };
    const char* files[] = {"refc.map", "wmaskc.map", "detector.map"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked);
        eff = kx::EffState{};
        refs = kx::RefSets{};
        shown(400, {Hole});
        kx::clearwater(eff);
        eff.EffDet = Num::matrix(R, C, std::vector<double>(R * C, 1));
        run.Mask = Num::scalar(1);
        for (const char* f : files) {
            fs::remove_all(f);
            if (f == std::string(c.blocked))
                fs::create_directory(f);
            else
                kx::writefile(f, std::string("old ") + f + "\n");
        }
        const auto maps = [&] {
            std::ostringstream o;
            for (const auto* m : {&run.Mask, &refs.C.RefMap, &refs.C.WMask, &eff.EffMap, &eff.EffMask, &eff.EffDet, &eff.EMap})
                o << (*m ? kx::format(**m) : "unset") << "\n";
            return o.str();
        };
        const Text before = maps();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(c.call(*this));
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(s.Unwritten);
        EXPECT_EQ(s.Unwritten->file, c.blocked);
        EXPECT_EQ(maps(), before);
        for (const char* f : files) {
            if (f == std::string(c.blocked)) continue;
            EXPECT_EQ(slurp(f), std::string("old ") + f + "\n") << f;
        }
    }
}

TEST(WaterArgs, TheTableItemsOfTheWaterCommands) {
    struct Case {
        const char* table;
        bool ok;
        kx::CentreAttWExt want;
        const char* message;
    } cases[] = {
        {"CentreEC = 1.5 -2\nAttW = 0.45\nExtendBS = 2\n", true, {1.5, -2, 0.45, 2}, ""},
        {"CentreEC = 1.5 -2\nAttW = 0.45\nExtendBS = 2.7 1\n", true, {1.5, -2, 0.45, 2.7}, ""},
        {"CentreEC = 1.5\nAttW = 0.45\nExtendBS = 2\n", false, {}, "CentreEC must hold two numbers"},
        {"CentreEC = 1 2\nAttW = 0.45 0.5\nExtendBS = 2\n", false, {}, "AttW must hold one number"},
        {"CentreEC = 1 2\nAttW = high\nExtendBS = 2\n", false, {}, "AttW must hold one number"},
        {"CentreEC = 1 2\nAttW = 0.45\n", false, {}, "ExtendBS must hold at least one number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        kx::VarTbl t;
        kx::tbl(t, 0, Text(c.table), kxtest::realworld());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const auto got = kx::waterargs(t, "deteff");
        testing::internal::GetCapturedStdout();
        const Text err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(got.has_value(), c.ok) << err;
        if (got) EXPECT_EQ(*got, c.want);
        else EXPECT_NE(err.find(Text(" ... deteff: ") + c.message), Text::npos) << err;
    }
}
