// Fault points of an analysed pair and of a print, rows of the fault harness:
// the command loop on the fake world analyses a pair with its I(q) table and
// every page kept and the parameter table written after it, or prints a shown
// run's page; the steps of that good run are counted, and the commands are
// made again for each step failed in each way (before it runs, after it ran
// with half its output left, from it on). A file is the good run's, the old
// one, or not there and said; what memory holds is what the files hold; every
// failure is said; and the next start leaves nothing of ours.
#include <cstdlib>
#include <set>

#include "pagefaults.h"
#include "pages/keep.h"

namespace {

using namespace kxtest;

// Every file of ours in the working directory and the folders of the keep.
std::vector<std::string> ours(const fs::path& dir) {
    std::vector<std::string> left;
    for (const char* d : {".", "PS", "RadialShow", "RadialAnalyse"})
        for (const auto& e : fs::directory_iterator(dir / d)) {
            const std::string name = e.path().filename().string();
            if (kx::tempname(name) || kx::workbenchname(name)) left.push_back(std::string(d) + "/" + name);
        }
    return left;
}

class AnalyseFaults : public PageFaults {
protected:
    // The pair (direct beam 7005, sample 7006) at position C, its table and
    // every page kept compressed, then the parameter table written.
    const std::string pair =
        "set Log on\nset PsKeep = All\nset IqKeepAnalyse on\nset BackGround = 500\n"
        "set CoefWC = 0.8 0.01 0 0 0\nset EmptyCellTC = 4.5E7\nanalyse 7005 7006\nwritetbl analyse.tbl\n";
    // Each file the pair replaces, with the page it is kept from ("-": none).
    const std::map<std::string, std::string> files = {{"RadialAnalyse/q007006.qi.gz", "-"},
                                                      {"PS/m007006.qtf.gz", "runmap"},
                                                      {"PS/p007006.qtf.gz", "param"},
                                                      {"PS/q007006.qtf.gz", "radial"},
                                                      {"analyse.tbl", "-"}};

    static std::string oldtext(const std::string& name) { return "old " + name + "\n"; }

    // The runs, the reference maps of C in memory, and an earlier version of each file.
    void prepare() {
        writerun(pairscene::directbeam(7005));
        writerun(pairscene::sample(7006));
        std::ofstream(dir / "paramfoota.qtf") << kx::footer(kx::TxtAnalysed);  // as the start leaves it
        using pairscene::R, pairscene::C;
        k->Refs.C.ECSMap = kx::Num::matrix(R, C, pairscene::ecs());
        k->Refs.C.RefMap = kx::Num::matrix(R, C, pairscene::ref());
        k->Refs.C.WMask = kx::Num::matrix(R, C, pairscene::wmask());
        k->Eff.EffDet = kx::Num::matrix(R, C, pairscene::effdet());
        for (const auto& [name, page] : files) {
            const std::string text = oldtext(name);
            std::ofstream(dir / name, std::ios::binary) << (endswith(name, ".gz") ? kx::pipe("gzip -c", text) : text);
        }
    }
    // What each file holds now (decompressed), absent files left out.
    std::map<std::string, std::string> now() const {
        std::map<std::string, std::string> m;
        for (const auto& [name, page] : files) {
            if (!fs::exists(dir / name)) continue;
            m[name] = endswith(name, ".gz") ? kx::pipe("gzip -dc " + kx::shellword((dir / name).string()), "")
                                            : slurp(dir / name);
        }
        return m;
    }
};

// Each step of an analysed pair failed in each way: a kept file or the
// written table is the good run's, the old one, or gone and said; a kept
// table and the written one hold what memory holds; a pair analysed is one
// whose curve is in memory, and one that is not is said; every failure is
// said; and the next start leaves none of our temporaries beside the files.
class AnalyseFaultSlices : public AnalyseFaults, public testing::WithParamInterface<FaultSlice> {
protected:
    std::map<std::string, std::string> good;

    FaultLoop loop() {
        FaultLoop f;
        f.prepare = [this] {
            fresh();
            prepare();
        };
        f.commands = [this] { return ran(pair); };
        f.files = [this] { return now(); };
        // The old one or none: said as not kept, not written, its page not
        // drawn, or the pair not analysed.
        f.filesaid = [this](const std::string& name, const FaultRun& r) {
            const bool analysed = contains(r.window, "Analysed: 7006\n");
            return name == "analyse.tbl" ? contains(r.out, " ... writetbl: analyse.tbl not written: ")
                                         : !analysed || contains(r.window, "Not kept: 7006 " + name + ": ") ||
                                               contains(r.window, "Not drawn: 7006 " + files.at(name));
        };
        // Every failure is said, but for the removal of an earlier keep's
        // uncompressed copy, which there is none of; the table's rename done
        // though it said it failed leaves it written, and says so.
        f.failuresaid = [](const FaultStep& s, const FaultRun& r) {
            const bool oldcopy = s.name.rfind("remove RadialAnalyse/", 0) == 0 || s.name.rfind("remove PS/", 0) == 0;
            if (s.fault != Fault::From && oldcopy) return true;
            return contains(r.window, "Not ") || contains(r.out, " not written: ") ||
                   contains(r.out, " not removed: ") || !contains(r.window, "Analysed: 7006\n") ||
                   contains(r.err, "\nwrite: analyse.tbl: written, though its rename said it failed: ");
        };
        // The written table holds what memory holds, whether or not the pair
        // was done; the kept curve is the one in memory.
        f.holds = [this](const std::string& name) -> std::optional<std::string> {
            if (name == "analyse.tbl") return kx::tblfile(k->Tbl);
            if (name == "RadialAnalyse/q007006.qi.gz" && k->Run.Iq && k->Run.Numor && *k->Run.Numor == 7006)
                return kx::iqtable(*k->Run.Iq);
            return std::nullopt;
        };
        f.good = [this](const std::vector<std::string>& good_steps, const FaultRun& r) {
            good = now();
            ASSERT_EQ(r.window, "Analysed: 7006\n") << r.diag();
            ASSERT_EQ(good.size(), files.size()) << r.diag();
            for (const auto& [name, text] : good) ASSERT_NE(text, oldtext(name)) << name << r.diag();
            ASSERT_TRUE(k->Run.Iq.has_value());
            ASSERT_EQ(good.at("RadialAnalyse/q007006.qi.gz"), kx::iqtable(*k->Run.Iq));
            ASSERT_EQ(good.at("analyse.tbl"), kx::tblfile(k->Tbl));
            for (const char* item : {"Centre", "SampleT", "EmptyCellT", "Att"})
                ASSERT_TRUE(contains(good.at("analyse.tbl"), item)) << item;
            // The table, the pages and the written table each go through a put, a command or a rename.
            for (const char* p : {"put RadialAnalyse/", "rename PS/", "rename RadialAnalyse/", "puttemp analyse.tbl"}) {
                bool seen = false;
                for (const std::string& s : good_steps) seen |= s.rfind(p, 0) == 0;
                EXPECT_TRUE(seen) << p << " is no step of an analysed pair";
            }
            std::cout << "analysed pair: " << good_steps.size() << " steps\n";
        };
        f.check = [this](const FaultStep&, const FaultRun& r) {
            const std::string diag = r.diag();
            const bool analysed = contains(r.window, "Analysed: 7006\n");
            // The log says analysed only of a pair whose curve was made.
            EXPECT_EQ(analysed, k->Run.Iq.has_value() && *k->Run.Numor == 7006) << diag;
            if (!analysed) {
                EXPECT_TRUE(contains(r.out, " ... ") || contains(r.window, "Not ")) << "a pair dropped unsaid" << diag;
            }
            const std::map<std::string, std::string> files_now = now();
            for (const auto& [name, page] : files) {
                const bool there = files_now.count(name), old = there && files_now.at(name) == oldtext(name);
                if (there && !old) {
                    const std::string whole = name == "analyse.tbl" ? kx::tblfile(k->Tbl) : good.at(name);
                    EXPECT_EQ(files_now.at(name), whole) << name << " is not whole" << diag;
                    continue;
                }
                // Each had an old version, which a write that failed leaves as it was.
                EXPECT_TRUE(there) << name << " is gone, the old one lost" << diag;
            }
            // A keep's folder left behind is said.
            for (const std::string& b : ours(dir)) {
                if (kx::workbenchname(fs::path(b).filename().string())) {
                    EXPECT_TRUE(contains(r.out, " ... keep: " + b + " not removed: ")) << b << diag;
                }
            }
        };
        f.after = [this](const FaultStep&, const FaultRun& r, const std::string& started) {
            EXPECT_EQ(ours(dir), std::vector<std::string>{}) << r.diag() << "\n--- next start\n" << started;
        };
        return f;
    }
};

TEST_P(AnalyseFaultSlices, EachStepOfAnAnalysedPairFailedKeepsWholeFilesThatMemoryAgreesWith) {
    walk(loop(), GetParam());
}
INSTANTIATE_TEST_SUITE_P(Fault, AnalyseFaultSlices,
                         testing::ValuesIn(slices("pages_faults_analyse_test", "AnalyseFaultSlices")), slicename);

// A print of a shown run, to a print queue (the converter into a temporary
// file, then a recording spooler from it, each a step of its own) and to the
// colour printer script, each step failed in each way: every failure is said
// once as not printed, a page said nothing of is the whole page, what went
// out is the whole page or nothing, and nothing of ours is left. A temporary
// file that could not be removed once the page went out is said as left.
struct Printer {
    const char* name;
    const char* setting;
    const char* output;  // what the page went to
    std::vector<std::string> steps;
};
const std::string printtemp = ".page.ps.kavex-temp-X";
const Printer printers[] = {
    {"queue", "set Printer = PDF\n", "lpr.in",
     {"shell buildpage", "puttemp page.ps", "shell qtf2ps page.qtf > '" + printtemp + "'",
      "shell lpr -PPDF < '" + printtemp + "'", "remove " + printtemp}},
    {"st600", "set Printer = st600\n", "printed-1.ps", {"shell buildpage", "shell lpacol page.qtf"}}};

class PrintFaults : public PageFaults, public testing::WithParamInterface<FaultSlice> {
protected:
    std::size_t before = 0;
    std::string printed;
    std::set<std::string> goodnames;

    FaultLoop loop(const Printer& p) {
        const std::string shown = std::string(p.setting) + "show 9001\n";
        const std::string cmds = shown + "print\n";
        const auto realprint = [this] { fw.realerr = [](const std::string&) { return true; }; };
        FaultLoop f;
        f.prepare = [this, realprint] {
            fresh();
            realprint();
        };
        f.lead = [this, shown] {
            run(shown);
            before = steps().size();
        };
        f.commands = [this, cmds] { return ran(cmds); };
        // What went out is the whole page, or nothing; never another page.
        f.files = [this, output = std::string(p.output)] {
            FileTexts m;
            if (const auto t = textof(dir / output); t && !t->empty()) m[output] = *t;
            return m;
        };
        // The failed step is said once, on standard output and in the log
        // window; a temporary file left once the page went out is said as left.
        f.failuresaid = [](const FaultStep& s, const FaultRun& r) {
            if (s.name == "remove " + printtemp)
                return contains(r.out, " ... print: .page.ps.kavex-temp-") &&
                       contains(r.out, " not removed: Input/output error\n");
            return count(r.out, "Not printed: page.qtf to ") == 1;
        };
        f.good = [this, p](const std::vector<std::string>& good_steps, const FaultRun& r) {
            const std::string page = slurp(dir / "page.qtf");
            printed = slurp(dir / p.output);
            ASSERT_FALSE(contains(r.window, "Not printed")) << r.diag();
            ASSERT_FALSE(page.empty());
            ASSERT_TRUE(contains(printed, "%!PS")) << printed;
            if (p.output == std::string("lpr.in")) {
                EXPECT_EQ(slurp(dir / "lpr.args"), "-PPDF\n");
            }
            goodnames.clear();
            for (const auto& e : fs::recursive_directory_iterator(dir)) goodnames.insert(e.path().lexically_relative(dir));
            std::vector<std::string> printsteps(good_steps.begin() + long(before), good_steps.end());
            for (std::string& s : printsteps) s = std::regex_replace(s, std::regex(" +< "), " < ");  // the name as stored, padded
            EXPECT_EQ(printsteps, p.steps);
        };
        f.check = [this, p](const FaultStep& s, const FaultRun& r) {
            const std::string diag = r.diag();
            // The page went out; the temporary file it was sent from is left, and said.
            const std::size_t lines = count(r.out, "Not printed: page.qtf to ");
            if (s.name == "remove " + printtemp) {
                EXPECT_EQ(lines, 0u) << diag;
                EXPECT_TRUE(contains(r.out, " ... print: .page.ps.kavex-temp-")) << diag;
                EXPECT_TRUE(contains(r.out, " not removed: Input/output error\n")) << diag;
                EXPECT_EQ(slurp(dir / p.output), printed) << diag;
            } else {
                // The failed step is said once, on standard output and in the log window.
                EXPECT_EQ(lines, 1u) << "the failure is not said once" << diag;
            }
            EXPECT_EQ(count(r.window, "Not printed: page.qtf to "), lines) << diag;
            if (lines == 1) {
                const std::size_t at = r.out.find("Not printed: ");
                const std::string line = r.out.substr(at, r.out.find('\n', at) + 1 - at);
                EXPECT_TRUE(endswith(r.window, "Shown: 9001\n" + line)) << diag;
            }
            if (fs::exists(dir / p.output)) {
                const std::string went = slurp(dir / p.output);
                EXPECT_TRUE(went.empty() || went == printed) << diag;
            }
        };
        // Nothing of ours is left beside what the good run made.
        f.after = [this](const FaultStep&, const FaultRun& r, const std::string&) {
            EXPECT_EQ(ours(dir), std::vector<std::string>{}) << r.diag();
            for (const auto& e : fs::recursive_directory_iterator(dir))
                EXPECT_TRUE(goodnames.count(e.path().lexically_relative(dir))) << e.path() << " is left" << r.diag();
        };
        return f;
    }
};

TEST_P(PrintFaults, EachStepOfAPrintFailedInEachWayIsSaidAndNeverSaidPrinted) {
    // The spooler is the recording stand-in, alone in a folder of its own
    // first on PATH: a real one is never reached.
    const fs::path spool = scratchdir("kxspool");
    fs::copy_file(fs::path(KX_STANDIN_DIR) / "lpr", spool / "lpr");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (spool.string() + ":" + path).c_str(), 1);
    struct Restore {
        std::string path;
        fs::path spool;
        ~Restore() {
            setenv("PATH", path.c_str(), 1);
            fs::remove_all(spool);
        }
    } restore{path, spool};
    for (const Printer& p : printers)
        if (GetParam().row == p.name) return walk(loop(p), GetParam());
    ADD_FAILURE() << "no row " << GetParam().row;
}
INSTANTIATE_TEST_SUITE_P(Faults, PrintFaults, testing::ValuesIn(slices("pages_faults_analyse_test", "PrintFaults")),
                         slicename);

}  // namespace
