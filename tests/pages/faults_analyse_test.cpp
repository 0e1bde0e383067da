// Fault points of an analysed pair and of a print: the command loop on the
// fake world analyses a pair with its I(q) table and every page kept and the
// parameter table written after it, or prints a shown run's page; the steps
// of that good run are counted, and the commands are made again for each
// step failed in each way (before it runs, after it ran with half its output
// left, from it on). A file is the good run's, the old one, or not there and
// said; what memory holds is what the files hold; every failure is said; and
// the next start leaves nothing of ours.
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
// One kind of fault per instance, so that the three walks run side by side.
class AnalyseFaultKinds : public AnalyseFaults, public testing::WithParamInterface<std::size_t> {};

TEST_P(AnalyseFaultKinds, EachStepOfAnAnalysedPairFailedKeepsWholeFilesThatMemoryAgreesWith) {
    fresh();
    prepare();
    fw.countsteps = true;
    run(pair);
    const std::vector<std::string> good_steps = steps();
    const std::map<std::string, std::string> good = now();
    ASSERT_EQ(logwindow(), "Analysed: 7006\n") << said();
    ASSERT_EQ(good.size(), files.size()) << said();
    for (const auto& [name, text] : good) ASSERT_NE(text, oldtext(name)) << name << said();
    ASSERT_TRUE(k->Run.Iq.has_value());
    ASSERT_EQ(good.at("RadialAnalyse/q007006.qi.gz"), kx::iqtable(*k->Run.Iq));
    ASSERT_EQ(good.at("analyse.tbl"), kx::tblfile(k->Tbl));
    for (const char* item : {"Centre", "SampleT", "EmptyCellT", "Att"})
        ASSERT_TRUE(contains(good.at("analyse.tbl"), item)) << item;
    // The table, the pages and the written table each go through a put, a command or a rename.
    for (const char* p : {"put RadialAnalyse/", "rename PS/", "rename RadialAnalyse/", "put analyse.tbl"}) {
        bool seen = false;
        for (const std::string& s : good_steps) seen |= s.rfind(p, 0) == 0;
        EXPECT_TRUE(seen) << p << " is no step of an analysed pair";
    }
    std::cout << "analysed pair: " << good_steps.size() << " steps\n";

    const auto& [fault, kind] = kinds[GetParam()];
    {
        for (std::size_t n = 1; n <= good_steps.size(); ++n) {
            const std::string step = good_steps[n - 1];
            SCOPED_TRACE("fault point " + std::to_string(n) + " (" + kind + "): " + step);
            testing::internal::CaptureStderr();
            failrun(pair, n, step, fault, [&] { prepare(); });
            const std::string err = testing::internal::GetCapturedStderr();
            if (HasFatalFailure()) return;
            const std::string window = logwindow();
            const std::string diag = said() + "\n--- stderr\n" + err;
            const bool analysed = contains(window, "Analysed: 7006\n");

            // The log says analysed only of a pair whose curve was made.
            EXPECT_EQ(analysed, k->Run.Iq.has_value() && *k->Run.Numor == 7006) << diag;
            if (!analysed) {
                EXPECT_TRUE(contains(out, " ... ") || contains(window, "Not ")) << "a pair dropped unsaid" << diag;
            }

            const std::map<std::string, std::string> files_now = now();
            for (const auto& [name, page] : files) {
                const bool there = files_now.count(name), old = there && files_now.at(name) == oldtext(name);
                if (there && !old) {
                    // The written table holds what memory holds, whether or not the pair was done.
                    const std::string whole = name == "analyse.tbl" ? kx::tblfile(k->Tbl) : good.at(name);
                    EXPECT_EQ(files_now.at(name), whole) << name << " is not whole" << diag;
                    continue;
                }
                // The old one: said as not kept, not written, its page not
                // drawn, or the pair not analysed.
                const bool said = name == "analyse.tbl"
                                      ? contains(out, " ... writetbl: analyse.tbl not written: ")
                                      : !analysed || contains(window, "Not kept: 7006 " + name + ": ") ||
                                            contains(window, "Not drawn: 7006 " + page);
                EXPECT_TRUE(said) << name << (there ? " is the old one" : " is gone") << ", unsaid" << diag;
                // Each had an old version, which a write that failed leaves as it was.
                EXPECT_TRUE(there) << name << " is gone, the old one lost" << diag;
            }
            // The kept curve is the one in memory.
            if (analysed && files_now.count("RadialAnalyse/q007006.qi.gz") &&
                files_now.at("RadialAnalyse/q007006.qi.gz") != oldtext("RadialAnalyse/q007006.qi.gz")) {
                EXPECT_EQ(files_now.at("RadialAnalyse/q007006.qi.gz"), kx::iqtable(*k->Run.Iq)) << diag;
            }

            // Every failure is said, but for the removal of an earlier keep's
            // uncompressed copy, which there is none of.
            const bool oldcopy = step.rfind("remove RadialAnalyse/", 0) == 0 || step.rfind("remove PS/", 0) == 0;
            if (!(fault != Fault::From && oldcopy)) {
                EXPECT_TRUE(contains(window, "Not ") || contains(out, " not written: ") ||
                            contains(out, " not removed: ") || !analysed)
                    << "the failure is not said" << diag;
            }
            // A keep's folder left behind is said.
            for (const std::string& b : ours(dir)) {
                if (kx::workbenchname(fs::path(b).filename().string())) {
                    EXPECT_TRUE(contains(out, " ... keep: " + b + " not removed: ")) << b << diag;
                }
            }

            // The next start removes what was left on the way, and only that.
            const std::string started = nextstart();
            EXPECT_EQ(now(), files_now) << diag << "\n--- next start\n" << started;
            EXPECT_EQ(ours(dir), std::vector<std::string>{}) << diag << "\n--- next start\n" << started;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Fault, AnalyseFaultKinds, testing::Range<std::size_t>(0, std::size(kinds)), kindname);

// A print of a shown run, to a print queue (the converter into a temporary
// file, then a recording spooler from it, each a step of its own) and to the
// colour printer script, each step failed in each way: every failure is said
// once as not printed, a page said nothing of is the whole page, what went
// out is the whole page or nothing, and nothing of ours is left. A temporary
// file that could not be removed once the page went out is said as left.
TEST_F(PageFaults, EachStepOfAPrintFailedInEachWayIsSaidAndNeverSaidPrinted) {
    struct Printer {
        const char* name;
        const char* setting;
        const char* output;  // what the page went to
        std::vector<std::string> steps;
    };
    const std::string temp = ".page.ps.kavex-temp-X";
    const Printer printers[] = {
        {"a print queue", "set Printer = PDF\n", "lpr.in",
         {"shell buildpage", "puttemp page.ps", "shell qtf2ps page.qtf > '" + temp + "'",
          "shell lpr -PPDF < '" + temp + "'", "remove " + temp}},
        {"the colour printer", "set Printer = st600\n", "printed-1.ps", {"shell buildpage", "shell lpacol page.qtf"}}};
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
    const auto realprint = [this] { fw.realerr = [](const std::string&) { return true; }; };

    for (const Printer& p : printers) {
        SCOPED_TRACE(p.name);
        const std::string shown = std::string(p.setting) + "show 9001\n";
        const std::string cmds = shown + "print\n";
        fresh();
        realprint();
        fw.countsteps = true;
        run(shown);
        const std::size_t before = steps().size();
        fresh();
        realprint();
        fw.countsteps = true;
        run(cmds);
        const std::vector<std::string> good_steps = steps();
        const std::string page = slurp(dir / "page.qtf"), printed = slurp(dir / p.output);
        ASSERT_FALSE(contains(logwindow(), "Not printed")) << said();
        ASSERT_FALSE(page.empty());
        ASSERT_TRUE(contains(printed, "%!PS")) << printed;
        if (p.output == std::string("lpr.in")) {
            EXPECT_EQ(slurp(dir / "lpr.args"), "-PPDF\n");
        }
        std::set<std::string> goodnames;
        for (const auto& e : fs::recursive_directory_iterator(dir)) goodnames.insert(e.path().lexically_relative(dir));
        std::vector<std::string> printsteps(good_steps.begin() + long(before), good_steps.end());
        for (std::string& s : printsteps) s = std::regex_replace(s, std::regex(" +< "), " < ");  // the name as stored, padded
        EXPECT_EQ(printsteps, p.steps);

        for (const auto& [fault, kind] : kinds)
            for (std::size_t n = before + 1; n <= good_steps.size(); ++n) {
                const std::string step = good_steps[n - 1];
                SCOPED_TRACE("fault point " + std::to_string(n) + " (" + kind + "): " + step);
                testing::internal::CaptureStderr();
                failrun(cmds, n, step, fault, realprint);
                const std::string err = testing::internal::GetCapturedStderr();
                if (HasFatalFailure()) return;
                const std::string window = logwindow();
                const std::string diag = said() + "\n--- stderr\n" + err;

                // The page went out; the temporary file it was sent from is left, and said.
                const std::size_t lines = count(out, "Not printed: page.qtf to ");
                if (step == "remove " + temp) {
                    EXPECT_EQ(lines, 0u) << diag;
                    EXPECT_TRUE(contains(out, " ... print: .page.ps.kavex-temp-")) << diag;
                    EXPECT_TRUE(contains(out, " not removed: Input/output error\n")) << diag;
                    EXPECT_EQ(slurp(dir / p.output), printed) << diag;
                } else {
                    // The failed step is said once, on standard output and in the log window.
                    EXPECT_EQ(lines, 1u) << "the failure is not said once" << diag;
                }
                EXPECT_EQ(count(window, "Not printed: page.qtf to "), lines) << diag;
                if (lines == 1) {
                    const std::size_t at = out.find("Not printed: ");
                    const std::string line = out.substr(at, out.find('\n', at) + 1 - at);
                    EXPECT_TRUE(endswith(window, "Shown: 9001\n" + line)) << diag;
                }
                // What went out is the whole page, or nothing; never another page.
                if (fs::exists(dir / p.output)) {
                    const std::string went = slurp(dir / p.output);
                    EXPECT_TRUE(went.empty() || went == printed) << diag;
                }
                // Nothing of ours is left beside what the good run made.
                nextstart();
                EXPECT_EQ(ours(dir), std::vector<std::string>{}) << diag;
                for (const auto& e : fs::recursive_directory_iterator(dir))
                    EXPECT_TRUE(goodnames.count(e.path().lexically_relative(dir)))
                        << e.path() << " is left" << diag;
            }
    }
}

}  // namespace
