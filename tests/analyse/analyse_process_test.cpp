// analyse and the reduction commands through the real kavex binary: run
// files and reference-map files generated into a scratch session, a command
// file that ends with writetbl and quit, and the results read back from the
// written table, the log, the kept I(q) table and standard output.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>

#include "lib/kavexrun.h"
#include "analyse/pairscene.h"

namespace {

using kxrun::numbers;
using kxrun::slurp;

using namespace pairscene;

TEST(AnalyseProcess, PairsOfAListWithTheirFailuresAndTheKeptCurve) {
    kxrun::Session s;
    // (7001, 7002): no transmission run; (7003, 7004): the first is a
    // scattering run; (7005, 7006): a good pair; 7007 is left over.
    s.writerun(sample(7003));
    s.writerun(sample(7004));
    const auto trans = directbeam(7005);
    const auto scat = sample(7006);
    s.writerun(trans);
    s.writerun(scat);
    kxrun::writemapfile(s.work / "ecsc.map", ecs(), R, C);
    kxrun::writemapfile(s.work / "refc.map", ref(), R, C);
    kxrun::writemapfile(s.work / "wmaskc.map", wmask(), R, C);
    kxrun::writemapfile(s.work / "detector.map", effdet(), R, C);
    ASSERT_EQ(s.run("set Log on\nset Compress off\nset BackGround = 500\nset CoefWC = 0.8 0.01 0 0 0\n"
                    "set EmptyCellTC = 4.5E7 | empty cell at C\nset Print on\nset Printer = lp0\n"
                    "getmaps\nanalyse 7001 7003 7005 7002 7004 7006 7007\nwritetbl result.tbl\nquit\n"),
              0)
        << s.diag();

    EXPECT_EQ(s.log(), "Analysed: 7006\n") << s.diag();
    // Printed once, in the pass after the completed pair; the dropped pairs are not marked.
    EXPECT_EQ(slurp(s.dir / "lpr.calls"), "-Plp0\n") << s.diag();
    const std::string out = s.out();
    EXPECT_NE(out.find(" ... analyse: numor 7001 bad transmission data\n"), std::string::npos) << s.diag();
    EXPECT_NE(out.find(" ... numor 7003 is scattering data, should be transmission.\n"), std::string::npos)
        << s.diag();
    EXPECT_EQ(out.find("7007"), std::string::npos) << s.diag();

    auto t = s.table();
    for (const char* item : {"Centre", "Peak", "SampleT", "EmptyCellT", "Att"}) EXPECT_TRUE(t.count(item)) << item;
    const auto centre = numbers(t["Centre"]);
    ASSERT_EQ(centre.size(), 2u) << t["Centre"];
    EXPECT_NEAR(centre[0], CxPix * 7.5, 1.5);
    EXPECT_NEAR(centre[1], CyPix * 7.5, 1.5);
    EXPECT_EQ(t["Peak"], t["SampleT"]);
    EXPECT_EQ(numbers(t["EmptyCellT"]), std::vector<double>{4.5e7});
    EXPECT_NE(slurp(s.work / "result.tbl").find("| empty cell at C"), std::string::npos);
    const double att = numbers(t["SampleT"]).at(0) / 4.5e7;
    EXPECT_NEAR(numbers(t["Att"]).at(0), att, 1e-6 * att);

    const auto want = expected(scat, centre[0], centre[1], numbers(t["SampleT"]).at(0), 4.5e7);
    // Only the completed pair is kept, under its scattering run's number.
    const auto kept = numbers(slurp(s.work / "RadialAnalyse" / "q007006.qi"));
    ASSERT_EQ(kept.size(), 2 * want.iq.size()) << s.diag();
    for (std::size_t k = 0; k < want.iq.size(); ++k) {
        EXPECT_NEAR(kept[2 * k], want.iq[k].r, 1e-6 * want.iq[k].r) << "row " << k;
        EXPECT_NEAR(kept[2 * k + 1], want.iq[k].y, 1e-6 * std::fabs(want.iq[k].y)) << "row " << k;
    }
    for (const char* f : {"q007002.qi", "q007004.qi", "q007005.qi"})
        EXPECT_FALSE(kxrun::fs::exists(s.work / "RadialAnalyse" / f)) << f;
    EXPECT_EQ(slurp(s.work / "paramfoot.qtf"), slurp(s.work / "paramfoota.qtf"));
}

// analyse before the calibration, as a new user gives it: in a fresh folder,
// then with the settings there but getmaps finding no map file. What the pair
// lacks is said with what makes it; the pair is neither kept nor logged.
TEST(AnalyseProcess, APairBeforeTheCalibrationSaysWhatItLacks) {
    kxrun::Session s;
    s.writerun(directbeam(7101));
    s.writerun(sample(7102));
    ASSERT_EQ(s.run("set Log on\nanalyse 7101 7102\n"
                    "set BackGround = 500\nset CoefWC = 0.8 0.01 0 0 0\nset EmptyCellTC = 4.5E7\ngetmaps\n"
                    "analyse 7101 7102\nquit\n"),
              0)
        << s.diag();
    const std::vector<std::string> want = {
        // The fresh folder.
        " ... analyse: BackGround holds no number: set by background on the blocked beam's normalised run",
        " ... analyse: EmptyCellTC holds no number: getpeak on the empty cell's normalised direct beam at C, then "
        "copy Peak EmptyCellTC",
        " ... analyse: no empty-cell map of position C: saveecs on the empty cell's run at C makes it, getmaps "
        "reads ecsc.map",
        " ... analyse: CoefWC holds no number: deteff on water at C, then copy CoefW CoefWC",
        " ... analyse: no water reference map of position C: deteff or attqmask on water at C makes it, getmaps "
        "reads refc.map",
        " ... analyse: no water mask of position C: deteff, attqmask or makemask at C makes it, getmaps reads "
        "wmaskc.map",
        " ... analyse: no detector efficiency: deteff on water makes it, getmaps reads detector.map",
        // The settings there, getmaps without map files.
        " ... analyse: no empty-cell map of position C: getmaps found no map in ecsc.map, so the empty cell is "
        "taken as 0; saveecs on the empty cell's run at C makes it",
        " ... analyse: no water reference map of position C: getmaps found no map in refc.map; deteff or "
        "attqmask on water at C makes it",
        " ... analyse: no water mask of position C: getmaps found no map in wmaskc.map; deteff, attqmask or "
        "makemask at C makes it",
        " ... analyse: no detector efficiency: getmaps found no map in detector.map; deteff on water makes it",
    };
    std::vector<std::string> said;
    std::istringstream lines(s.out());
    for (std::string l; std::getline(lines, l);)
        if (l.rfind(" ... analyse: ", 0) == 0) said.push_back(l);
    EXPECT_EQ(said, want) << s.diag();
    EXPECT_EQ(s.log(), "") << s.diag();
    EXPECT_TRUE(kxrun::fs::is_empty(s.work / "RadialAnalyse")) << s.diag();
}

// The reduction commands, each in a session of its own: a command file and
// what the written table, the log and the files must then hold.
struct CommandCase {
    const char* name;
    const char* commands;  // after "set Log on" and the show of the case's run, before writetbl and quit
    bool direct;           // the run shown is the direct beam (else the sample)
    void (*check)(kxrun::Session& s, const kx::gen::RunSpec& shown);
    void (*prepare)(kxrun::Session& s) = nullptr;  // the working directory before the start
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum / double(v.size());
}

// The normalised counts of a scattering run with attenuator 0 and aperture factor ap.
std::vector<double> normalised(const kx::gen::RunSpec& r, double ap) {
    const double dead = 1 + r.Header.TotalCounts / 60 * 2.06e-6;
    std::vector<double> v = r.Map.v;
    for (double& x : v) x = std::floor(0.5 + x / dead / ap * 100000 / 250);
    return v;
}

const CommandCase commandcases[] = {
    {"background", "background\n", false,
     [](kxrun::Session& s, const kx::gen::RunSpec& shown) {
         const double bg = mean(shown.Map.v);
         const auto got = numbers(s.table()["BackGround"]);
         ASSERT_EQ(got.size(), 1u);
         EXPECT_NEAR(got[0], bg, 1e-6 * bg);
         char want[64];
         std::snprintf(want, sizeof want, "Background: %g\n", std::floor(0.5 + bg * 10) / 10);
         EXPECT_EQ(s.log(), "Shown: 8001\n" + std::string(want));
     }},
    {"normalise with the second aperture, then background", "set ApertureNo = 2.7\nnormalise\nbackground\n", false,
     [](kxrun::Session& s, const kx::gen::RunSpec& shown) {
         const double bg = mean(normalised(shown, 16.85));
         const auto got = numbers(s.table()["BackGround"]);
         ASSERT_EQ(got.size(), 1u);
         EXPECT_NEAR(got[0], bg, 1e-6 * bg);
         EXPECT_EQ(s.log().substr(0, 25), "Shown: 8001\n: Normalised\n");
     }},
    {"getpeak on the direct beam, with words after the command", "getpeak 1 2 3\n", true,
     [](kxrun::Session& s, const kx::gen::RunSpec&) {
         auto t = s.table();
         const auto centre = numbers(t["Centre"]);
         const auto peak = numbers(t["Peak"]);
         ASSERT_EQ(centre.size(), 2u);
         ASSERT_EQ(peak.size(), 1u);
         EXPECT_NEAR(centre[0], CxPix * 7.5, 1.5);
         EXPECT_NEAR(centre[1], CyPix * 7.5, 1.5);
         // Logged: the centre to 2 decimals, the peak as stored.
         char line[128];
         std::snprintf(line, sizeof line, "Centre: %g %g\nPeak: %s\n", std::floor(0.5 + centre[0] * 100) / 100,
                       std::floor(0.5 + centre[1] * 100) / 100, t["Peak"].c_str());
         EXPECT_EQ(s.log(), "Shown: 8001\n" + std::string(line));
     }},
    {"saveecs keeps the map as the empty cell of its position", "saveecs\n", false,
     [](kxrun::Session& s, const kx::gen::RunSpec& shown) {
         EXPECT_EQ(numbers(slurp(s.work / "ecsc.map")), shown.Map.v);
         EXPECT_FALSE(kxrun::fs::exists(s.work / "ecso.map"));
     }},
    {"subecs of the map less its own empty cell", "saveecs\nset BackGround = 3\nset EmptyCellT = 2\nset SampleT = 1\n"
                                                  "set CentreEC = 5 2\nsubecs\n",
     false,
     [](kxrun::Session& s, const kx::gen::RunSpec&) {
         EXPECT_NE(s.out().find("exit\n"), std::string::npos) << s.diag();
         EXPECT_NE(slurp(s.work / "paramfoot.qtf").find("(       Data - Empty Cell)"), std::string::npos);
         EXPECT_NE(slurp(s.work / "param.qtf").find("Data - Empty Cell"), std::string::npos);
     }},
    {"fitwater and deteff fit the same curve", "fitwater\ncopy CoefW CoefFit\nclearwater\nset CentreEC = 5 2\n"
                                               "set AttW = 0.6\ndeteff\nset Centre = 5 2\nmakemask\n",
     false,
     [](kxrun::Session& s, const kx::gen::RunSpec&) {
         auto t = s.table();
         const auto fit = numbers(t["CoefFit"]);
         EXPECT_EQ(fit.size(), 5u) << s.diag();
         EXPECT_EQ(t["CoefW"], t["CoefFit"]);
         EXPECT_EQ(numbers(slurp(s.work / "detector.map")).size(), std::size_t(R * C));
         // makemask: the 9 x 12 beam-stop rectangle about the centre is 0.
         const auto mask = numbers(slurp(s.work / "wmaskc.map"));
         ASSERT_EQ(mask.size(), std::size_t(R * C));
         EXPECT_EQ(mask[(20 + 0) * C + 20], 0);  // pixel next to the centre (5, 2) mm
         EXPECT_EQ(mask[5 * C + 35], 1);
         EXPECT_NE(slurp(s.work / "paramfoot.qtf").find("Detector Efficiency"), std::string::npos);
     }},
    {"deteff that cannot write detector.map says so and stores nothing; so does writetbl",
     "clearwater\nset CentreEC = 5 2\nset AttW = 0.6\ndeteff\nwritetbl PS\n", false,
     [](kxrun::Session& s, const kx::gen::RunSpec&) {
         const std::string why = std::strerror(EISDIR);
         EXPECT_NE(s.out().find(" ... deteff: detector.map not written: " + why + "; no map changed\n"),
                   std::string::npos);
         EXPECT_EQ(s.log(), "Shown: 8001\nNot written: detector.map: " + why + "\n");
         EXPECT_FALSE(s.table().count("CoefW"));
         // The reference map and mask of the set are not written either.
         EXPECT_EQ(slurp(s.work / "refc.map"), "old reference\n");
         EXPECT_FALSE(kxrun::fs::exists(s.work / "wmaskc.map"));
         EXPECT_NE(s.out().find(" ... writetbl: PS not written: " + why + "\n"), std::string::npos);
     },
     [](kxrun::Session& s) {
         kxrun::fs::create_directory(s.work / "detector.map");
         kxrun::spit(s.work / "refc.map", "old reference\n");
     }},
};

class ReductionCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(ReductionCommand, StoresItsResults) {
    const CommandCase& c = GetParam();
    kxrun::Session s;
    const auto shown = c.direct ? directbeam(8001) : sample(8001);
    s.writerun(shown);
    if (c.prepare) c.prepare(s);
    ASSERT_EQ(s.run(std::string("set Log on\nshow 8001\n") + c.commands + "writetbl result.tbl\nquit\n"), 0)
        << s.diag();
    c.check(s, shown);
    if (HasFailure()) ADD_FAILURE() << s.diag();
}

INSTANTIATE_TEST_SUITE_P(Commands, ReductionCommand, testing::ValuesIn(commandcases),
                         [](const testing::TestParamInfo<CommandCase>& i) { return "case" + std::to_string(i.index); });

}  // namespace
