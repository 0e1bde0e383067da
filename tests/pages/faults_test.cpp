// Fault points of a shown run: the command loop on the fake world, with the
// real sed, cat, qtf2ps, cp and gzip, shows one run with every page and table
// kept. The steps of that good run (commands, file puts, reads by name,
// renames, removals) are counted; then the run is made again for each k with
// step k failed: before it runs, after it ran with half its output left, and
// from it on. Every failure must be said, and what is kept must be what the
// good run kept, or not there and said; nothing empty is kept.
#include <sstream>

#include "lib/realworld.h"
#include "pagefaults.h"
#include "pages/keep.h"

namespace {

using namespace kxtest;

class ShownRunFaults : public PageFaults, public testing::WithParamInterface<FaultSlice> {
protected:
    // Each kept file, with the page it is kept from ("-": none).
    const std::map<std::string, std::string> pageof = {{"PS/m009001.qtf.gz", "runmap"},
                                                       {"PS/p009001.qtf.gz", "param"},
                                                       {"PS/q009001.qtf.gz", "radial"},
                                                       {"RadialShow/q009001.qi.gz", "-"}};

    FaultLoop loop() {
        FaultLoop f;
        f.prepare = [this] { fresh(); };
        f.commands = [this] { return ran(cmds); };
        f.files = [this] {
            std::vector<std::string> benches;  // checked by the loop's own checks
            return kept(&benches);
        };
        // An absent file is said: not shown, its page not drawn, or itself not kept.
        f.filesaid = [this](const std::string& name, const FaultRun& r) {
            const auto page = pageof.find(name);
            return contains(r.window, "Not shown: 9001") || contains(r.window, "Not kept: 9001 " + name + ": ") ||
                   (page != pageof.end() && contains(r.window, "Not drawn: 9001 " + page->second));
        };
        // A failure after a step ran or from it on is said, the removal of an
        // earlier keep's uncompressed copy too (this run has none of them). One
        // before a step runs may be mended by a later keep of the same run: the
        // checks of that kind say what is said then.
        f.failuresaid = [](const FaultStep& s, const FaultRun& r) {
            return s.fault == Fault::Before || contains(r.window, "Not ") || contains(r.out, " ... keep: ");
        };
        f.good = [this](const std::vector<std::string>& good_steps, const FaultRun& r) { goodrun(good_steps, r); };
        f.check = [this](const FaultStep& s, const FaultRun& r) {
            if (s.fault == Fault::Before) failedbefore(s.name, r);
            else failedafter(r);
        };
        return f;
    }

    std::map<std::string, std::string> good;

    // The good run: its steps, what it keeps and how it is logged.
    void goodrun(const std::vector<std::string>& good_steps, const FaultRun& r) {
        good = kept();
        ASSERT_EQ(r.window, "Shown: 9001\n") << r.out;
        ASSERT_EQ(good.size(), 4u);
        for (const auto& [name, text] : good) ASSERT_FALSE(text.empty()) << name;
        for (const auto& [name, page] : pageof) ASSERT_TRUE(good.count(name)) << name;
        const std::string pagesteps[] = {"shell sed -f psescape.sed", "shell sed -f param.sed", "read z38ed.ref",
                                         "read replaced.txt", "put replace.txt", "put param.sed",
                                         "shell cat param1.qtf paramfoot.qtf", "shell qtf2ps param.qtf",
                                         "put runmap.qtf", "shell qtf2ps runmap.qtf", "read gcolourfill.qtf",
                                         "read qrad.qtf", "read scaticounts.qtf", "put radial.qtf",
                                         "shell qtf2ps radial.qtf", "put paramfoot.qtf"};
        for (const std::string& p : pagesteps) {
            bool seen = false;
            for (const std::string& s : good_steps) seen |= s.rfind(p, 0) == 0;
            EXPECT_TRUE(seen) << p << " is no step of a shown run";
        }
        // The run's I(q) table is written and compressed once.
        std::size_t tableputs = 0, tablezips = 0;
        for (const std::string& s : good_steps) {
            tableputs += s.rfind("put ", 0) == 0 && contains(s, "RadialShow/") && endswith(s, "/q009001.qi");
            tablezips += s.rfind("shell gzip ", 0) == 0 && contains(s, "RadialShow/");
        }
        EXPECT_EQ(tableputs, 1u);
        EXPECT_EQ(tablezips, 1u);
    }

    // A step failed before it runs: each kind of step has its own words.
    void failedbefore(const std::string& step, const FaultRun& r) {
        const std::string& window = r.window;
        const std::string diag = r.diag();

        // What is kept is what the good run kept, or not there; never empty, never another page.
        std::vector<std::string> benches;
        const std::map<std::string, std::string> now = kept(&benches);
        // Only a keep's folder that could not be removed is left, and said.
        if (step.rfind("removedir ", 0) == 0) {
            ASSERT_EQ(benches.size(), 1u) << diag;
            EXPECT_TRUE(contains(out, " ... keep: " + benches[0] + " not removed: Input/output error\n")) << diag;
        } else {
            EXPECT_EQ(benches, std::vector<std::string>{}) << diag;
        }
        for (const auto& [name, text] : now) {
            ASSERT_TRUE(good.count(name)) << name << diag;
            EXPECT_EQ(text, good.at(name)) << name << diag;
        }

        // The keep's steps: in its folders, and the removal of an earlier keep's uncompressed copy.
        const bool keepstep =
            contains(step, "PS/.kxkeep.") || contains(step, "RadialShow/") || step.rfind("remove PS/", 0) == 0;
        const bool runread = step == "read DIR/data/009001";
        // An earlier keep's uncompressed copy that could not be removed is said.
        if (step.rfind("remove ", 0) == 0) {
            EXPECT_TRUE(contains(out, " ... keep: " + step.substr(7) + " not removed: Input/output error; ")) << diag;
        }
        if (step == "put log.txt") {
            EXPECT_TRUE(contains(out, " ... fdlog: a log line could not be added to log.txt")) << diag;
            EXPECT_TRUE(contains(window, "Not logged: log.txt: ")) << diag;
        } else if (runread) {
            EXPECT_EQ(window, "Not shown: 9001: Input/output error\n") << diag;
            EXPECT_EQ(slurp(dir / "log.txt"), "") << diag;
            EXPECT_TRUE(now.empty()) << diag;
        } else if (keepstep) {
            // A kept file that is not there is said; one made again by a later
            // keep of the same run is whole, and nothing is said.
            for (const auto& [name, text] : good)
                EXPECT_EQ(contains(window, "Not kept: 9001 " + name + ": "), !now.count(name)) << name << diag;
            EXPECT_GE(now.size(), 3u) << diag;
            EXPECT_TRUE(endswith(window, "Shown: 9001\n")) << diag;
        } else {
            // A page step: said once, on standard output and in the log window,
            // that page not kept, the run's other pages and table kept.
            ASSERT_EQ(count(window, "Not drawn: 9001 "), 1u) << diag;
            const std::size_t at = window.find("Not drawn: 9001 ");
            const std::string line = window.substr(at, window.find('\n', at) - at);
            EXPECT_EQ(count(out, line + "\n"), 1u) << diag;
            const std::string file = line.substr(16, line.find(':', 16) - 16);
            // The result line is the same as for a run whose pages were all made.
            EXPECT_TRUE(endswith(window, "Shown: 9001\n")) << diag;
            EXPECT_EQ(slurp(dir / "log.txt"), "Shown: 9001\n") << diag;
            EXPECT_EQ(now.size(), 3u) << diag;
            const char page = file[0] == 'r' && file[1] == 'u' ? 'm' : file[0] == 'r' ? 'q' : 'p';
            for (const auto& [name, text] : now)
                EXPECT_NE(name.rfind(std::string("PS/") + page, 0), 0u) << name << " kept" << diag;
            const kx::Viewer w = page == 'm' ? kx::Viewer::Map : page == 'p' ? kx::Viewer::Param : kx::Viewer::Iq;
            const bool sent = !order({"shell " + kx::xvcall(w)}).empty();
            if (page != 'p') {
                EXPECT_FALSE(sent) << "its viewer is sent to it" << diag;
                return;
            }
            // The parameter page is converted and shown as far as it was made.
            EXPECT_TRUE(sent) << "its viewer is not sent to it" << diag;
            EXPECT_EQ(order({"shell qtf2ps param.qtf > param.ps"}).size(), 1u) << diag;
            // A command failed here never ran; the shell would have emptied its
            // output file first. For the others the page is exactly what was made.
            if (step == "shell cat param1.qtf paramfoot.qtf > param.qtf" || step == "shell qtf2ps param.qtf > param.ps")
                return;
            const std::string body = file == "param1.qtf" ? "" : slurp(dir / "param1.qtf");
            const std::string foot = file == "paramfoot.qtf" ? "" : kx::footer(kx::TxtRawData);
            EXPECT_EQ(body.find("8999"), std::string::npos) << diag;
            EXPECT_EQ(slurp(dir / "param.qtf"), body + foot) << diag;
            const std::string ps = slurp(dir / "param.ps");
            EXPECT_EQ(ps.find("8999"), std::string::npos) << ps << diag;
            EXPECT_NE(ps.find(body + foot), std::string::npos) << ps << diag;
        }
    }

    // A step that fails after it ran (half a page, half a kept file, a rename
    // done and said as failed) or from which on every step fails (a full
    // disk): a keep's folder left behind is said.
    void failedafter(const FaultRun& r) {
        std::vector<std::string> benches;
        kept(&benches);
        for (const std::string& b : benches)
            EXPECT_TRUE(contains(r.out, " ... keep: " + b + " not removed: ")) << b << r.diag();
    }
};

// Each step of a shown run failed in each way is said, and nothing empty or
// half is kept; the next start leaves none of our temporaries.
TEST_P(ShownRunFaults, EachStepOfAShownRunFailedInEachWayIsSaidAndKeepsOnlyWholeFiles) { walk(loop(), GetParam()); }
INSTANTIATE_TEST_SUITE_P(Faults, ShownRunFaults, testing::ValuesIn(slices("pages_faults_test", "ShownRunFaults")),
                         slicename);

// Fault points of the reduction commands that draw pages, each after a show
// (and what else it needs) whose steps are not failed: getpeak draws the map
// of its window; subecs writes its footer and draws the subtracted map's
// three pages; fitwater writes its footer and draws its fit on the I(q) page.
// The pages are made in place, as their viewers watch them: each is the good
// run's, or said not drawn and then as far as it was made; the footer is the
// good run's or said not written. Each failure is said, and every page said
// not drawn is said in the log window too; the map and I(q) viewers are sent
// only to a page that was drawn; what the command stores is what the good run
// stored, whatever page failed; the next start leaves nothing of ours.
struct DrawingCommand {
    const char* name;
    std::string before;  // the commands it needs, after the show
    std::string command;
    std::vector<std::string> files;  // what it writes
    const char* run;                 // the run its pages are of
};
const DrawingCommand drawingcommands[] = {
    {"getpeak", "show 9002\n", "getpeak\n", {"runmap.qtf", "runmap.ps"}, "9002"},
    {"subecs",
     "show 9001\nsaveecs\nset BackGround = 3\nset EmptyCellT = 2\nset SampleT = 1\nset CentreEC = 5 2\n",
     "subecs\n",
     {"paramfoot.qtf", "runmap.qtf", "runmap.ps", "param.qtf", "param.ps", "radial.qtf", "radial.ps"},
     "9001"},
    {"fitwater", "show 9001\n", "fitwater\n", {"paramfoot.qtf", "radial.qtf", "radial.ps"}, "9001"},
};

class DrawnPageFaults : public PageFaults, public testing::WithParamInterface<FaultSlice> {
protected:
    std::size_t leadmaps = 0, leadiqs = 0;  // the viewer starts of the lead
    std::string goodresults;

    // What the command stores: the centre and peak, the curve of the
    // subtracted map, the water fit.
    std::string results(const DrawingCommand& c) const {
        if (c.name == std::string("getpeak"))
            return (has("Centre") ? value("Centre") : "no Centre") + " " + (has("Peak") ? value("Peak") : "no Peak");
        if (c.name == std::string("subecs")) return k->Run.Iq ? kx::iqtable(*k->Run.Iq) : "no Iq";
        return has("CoefW") ? value("CoefW") : "no CoefW";
    }
    std::size_t starts(kx::Viewer w) const { return order({"shell " + kx::xvcall(w)}).size(); }

    FaultLoop loop(const std::string& row) {
        for (const DrawingCommand& c : drawingcommands)
            if (row == c.name) return loop(c);
        ADD_FAILURE() << "no row " << row;
        return {};
    }

    FaultLoop loop(const DrawingCommand& c) {
        const std::string notdrawn = std::string("Not drawn: ") + c.run + " ";
        // A page's file that is not the good run's is said: its page not drawn
        // (the parameter page also for the footer it was made without), or the
        // footer not written.
        const auto said = [notdrawn](const std::string& file, const FaultRun& r) {
            if (file == "paramfoot.qtf") return contains(r.out, " ... paramfoot.qtf not written: ");
            const std::string page = file.substr(0, file.find('.'));
            return contains(r.out, notdrawn + page + ".") ||
                   (page == "param" && (contains(r.out, notdrawn + "paramfoot.qtf") ||
                                        contains(r.out, notdrawn + "param1.qtf")));
        };
        FaultLoop f;
        f.prepare = [this] {
            fresh();
            writerun(pairscene::directbeam(9002));
        };
        f.lead = [this, c] {
            run(c.before);
            leadmaps = starts(kx::Viewer::Map);
            leadiqs = starts(kx::Viewer::Iq);
        };
        f.commands = [this, c] { return ran(c.before + c.command); };
        f.files = [this, c] {
            FileTexts m;
            for (const std::string& name : c.files)
                if (const auto t = textof(dir / name)) m[name] = *t;
            return m;
        };
        f.inplace = [](const std::string&) { return true; };
        f.filesaid = said;
        f.failuresaid = [](const FaultStep&, const FaultRun& r) {
            return contains(r.out, "Not drawn: ") || contains(r.out, " not written: ");
        };
        f.good = [this, c](const std::vector<std::string>&, const FaultRun& r) {
            ASSERT_FALSE(contains(r.out, "Not drawn: ")) << r.diag();
            ASSERT_FALSE(contains(r.out, " not written: ")) << r.diag();
            goodresults = results(c);
            ASSERT_EQ(goodresults.find("no "), std::string::npos) << goodresults << r.diag();
        };
        f.check = [this, c, notdrawn, said](const FaultStep&, const FaultRun& r) {
            const std::string diag = r.diag();
            EXPECT_EQ(results(c), goodresults) << "a page that failed changed what the command stores" << diag;
            // Each page said not drawn on standard output is said once in the log window.
            std::istringstream lines(r.out);
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("Not drawn: ", 0) == 0) {
                    EXPECT_EQ(count(r.out, line + "\n"), 1u) << line << diag;
                    EXPECT_EQ(count(r.window, line + "\n"), 1u) << line << diag;
                }
            // The map and I(q) viewers are sent to a page of this command only when it was drawn.
            const auto drawn = [&](const char* page) {
                for (const std::string& file : c.files)
                    if (file.rfind(page, 0) == 0) return !said(file, r);
                return false;
            };
            EXPECT_EQ(starts(kx::Viewer::Map) > leadmaps, drawn("runmap")) << diag;
            EXPECT_EQ(starts(kx::Viewer::Iq) > leadiqs, c.name == std::string("subecs") && drawn("radial")) << diag;
        };
        return f;
    }
};

TEST_P(DrawnPageFaults, EachStepOfACommandThatDrawsFailedInEachWayIsSaidAndChangesNoResult) {
    walk(loop(GetParam().row), GetParam());
}
INSTANTIATE_TEST_SUITE_P(Faults, DrawnPageFaults, testing::ValuesIn(slices("pages_faults_test", "DrawnPageFaults")),
                         slicename);

TEST_F(PageFaults, APrintWhoseSpoolerFailsIsSaidInTheLogWindow) {
    fresh();
    fw.status = [](const std::string& c) { return c.rfind("lpr ", 0) == 0 ? 1 << 8 : 0; };
    run("set Printer = PDF\nshow 9001\nprint\n");
    const std::string line = "Not printed: page.qtf to PDF: lpr ended with status 1\n";
    EXPECT_EQ(count(out, line), 1u) << out;
    EXPECT_TRUE(endswith(logwindow(), "Shown: 9001\n" + line)) << logwindow();
}

TEST_F(PageFaults, RunsThatAreNotShownGetALineInTheLogWindow) {
    fresh();
    fs::create_directory(k->Setup.Path + "009002");  // a folder where the run file should be
    kx::gen::RunSpec cut = pairscene::sample(9003);
    const kx::Text text = kx::gen::runfiletext(cut);
    std::ofstream(k->Setup.Path + "009003") << text.substr(0, text.size() / 2);  // still being written
    run("show 9004 9002 9003 9001\n");
    EXPECT_EQ(logwindow(),
              "Not shown: 9004: no such file\n"
              "Not shown: 9002: is a folder\n"
              "Not shown: 9003: not a whole run file\n"
              "Shown: 9001\n")
        << out;
}

}  // namespace

// A print that sends nothing since no printer is set, or since its name is
// refused, is said in the log window too, as every print that sends nothing.
TEST_F(PageFaults, APrintToNoPrinterIsSaidInTheLogWindow) {
    const std::pair<std::string, std::string> cases[] = {
        {"", " ... print: no printer: set Printer to the name of a print queue, or to st600\n"},
        {"set Printer = lp /etc/passwd\n",
         " ... print: printer name [lp /etc/passwd] refused: a printer name is one word of letters, digits and _ - . @\n"},
    };
    for (const auto& [setting, line] : cases) {
        SCOPED_TRACE(line);
        fresh();
        run(setting + "show 9001\nprint\n");
        EXPECT_EQ(count(out, line), 1u) << out;
        EXPECT_TRUE(endswith(logwindow(), "Shown: 9001\n" + line)) << logwindow();
        EXPECT_EQ(order({"shell lpr", "shell qtf2ps page.qtf"}), std::vector<std::string>{});
    }
}
