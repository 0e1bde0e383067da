// Fault points of a shown run and of a map set: the command loop on the fake
// world, with the real sed, cat, qtf2ps, cp and gzip, shows one run with every
// page and table kept (and makes a detector efficiency). The steps of that good
// run (commands, file puts, reads by name, renames, removals) are counted;
// then the run is made again for each k with step k failed: before it runs,
// after it ran with half its output left, and from it on. Every failure must
// be said, and what is kept must be what the good run kept, or not there; a
// map set is old or new as a whole once the next start has finished it.
#include "lib/realworld.h"
#include "pagefaults.h"

namespace {

using namespace kxtest;

TEST_F(PageFaults, EachStepOfAShownRunFailedInTurnIsSaidAndNothingEmptyIsKept) {
    // The good run: its steps, what it keeps and how it is logged.
    std::vector<std::string> good_steps;
    std::map<std::string, std::string> good;
    goodrun(good_steps, good);
    ASSERT_EQ(logwindow(), "Shown: 9001\n") << out;
    ASSERT_EQ(good.size(), 4u);
    for (const auto& [name, text] : good) ASSERT_FALSE(text.empty()) << name;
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

    for (std::size_t n = 1; n <= good_steps.size(); ++n) {
        const std::string step = good_steps[n - 1];
        SCOPED_TRACE("fault point " + std::to_string(n) + ": " + step);
        ASSERT_NO_FATAL_FAILURE(failrun(cmds, n, step));
        const std::string window = logwindow();
        const std::string diag = said();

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
        if (step.rfind("remove ", 0) == 0)
            EXPECT_TRUE(contains(out, " ... keep: " + step.substr(7) + " not removed: Input/output error; ")) << diag;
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
                continue;
            }
            // The parameter page is converted and shown as far as it was made.
            EXPECT_TRUE(sent) << "its viewer is not sent to it" << diag;
            EXPECT_EQ(order({"shell qtf2ps param.qtf > param.ps"}).size(), 1u) << diag;
            // A command failed here never ran; the shell would have emptied its
            // output file first. For the others the page is exactly what was made.
            if (step == "shell cat param1.qtf paramfoot.qtf > param.qtf" || step == "shell qtf2ps param.qtf > param.ps")
                continue;
            const std::string body = file == "param1.qtf" ? "" : slurp(dir / "param1.qtf");
            const std::string foot = file == "paramfoot.qtf" ? "" : kx::footer(kx::TxtRawData);
            EXPECT_EQ(body.find("8999"), std::string::npos) << diag;
            EXPECT_EQ(slurp(dir / "param.qtf"), body + foot) << diag;
            const std::string ps = slurp(dir / "param.ps");
            EXPECT_EQ(ps.find("8999"), std::string::npos) << ps << diag;
            EXPECT_NE(ps.find(body + foot), std::string::npos) << ps << diag;
        }
    }
}

// A step that fails after it ran (half a page, half a kept file, a rename
// done and said as failed) or from which on every step fails (a full disk):
// a kept file is whole or not there, every absent one is said, a keep's folder
// left behind is said, and the next start leaves none of our temporaries.
TEST_F(PageFaults, EachStepOfAShownRunFailedAfterItRanOrFromItOnKeepsOnlyWholeFiles) {
    std::vector<std::string> good_steps;
    std::map<std::string, std::string> good;
    goodrun(good_steps, good);
    ASSERT_EQ(good.size(), 4u);
    const std::map<std::string, std::string> pageof = {{"PS/m009001.qtf.gz", "runmap"},
                                                       {"PS/p009001.qtf.gz", "param"},
                                                       {"PS/q009001.qtf.gz", "radial"},
                                                       {"RadialShow/q009001.qi.gz", "-"}};
    for (const auto& [name, page] : pageof) ASSERT_TRUE(good.count(name)) << name;

    for (const auto& [fault, kind] : kinds) {
        if (fault == Fault::Before) continue;  // the test above
        for (std::size_t n = 1; n <= good_steps.size(); ++n) {
            const std::string step = good_steps[n - 1];
            SCOPED_TRACE("fault point " + std::to_string(n) + " (" + kind + "): " + step);
            ASSERT_NO_FATAL_FAILURE(failrun(cmds, n, step, fault));
            const std::string window = logwindow();
            const std::string diag = said();

            std::vector<std::string> benches;
            const std::map<std::string, std::string> now = kept(&benches);
            for (const std::string& b : benches)
                EXPECT_TRUE(contains(out, " ... keep: " + b + " not removed: ")) << b << diag;
            for (const auto& [name, text] : now) {
                ASSERT_TRUE(good.count(name)) << name << diag;
                EXPECT_EQ(text, good.at(name)) << name << " is not the good run's" << diag;
            }
            // An absent file is said: not shown, its page not drawn, or itself not kept.
            for (const auto& [name, page] : pageof) {
                if (now.count(name)) continue;
                const bool said = contains(window, "Not shown: 9001") || contains(window, "Not kept: 9001 " + name + ": ") ||
                                  contains(window, "Not drawn: 9001 " + page);
                EXPECT_TRUE(said) << name << " is gone unsaid" << diag;
            }
            // Every failure is said, the removal of an earlier keep's
            // uncompressed copy too (this run has none of them).
            EXPECT_TRUE(contains(window, "Not ") || contains(out, " ... keep: ")) << "the failure is not said" << diag;

            // The next start removes what was left on the way, and only that.
            nextstart();
            std::vector<std::string> after;
            EXPECT_EQ(kept(&after), now) << diag;
            EXPECT_EQ(after, std::vector<std::string>{}) << diag;
            for (const char* d : {".", "PS", "RadialShow"})
                for (const auto& e : fs::directory_iterator(dir / d))
                    EXPECT_FALSE(kx::tempname(e.path().filename().string())) << e.path() << diag;
        }
    }
}

// The three map files of deteff are written as a set. Each step of that
// write (and of the command's pages), failed in each way: the command says
// what it could not write and stores no map, and once the next start has
// finished what the record holds the set is the old one or the good run's,
// never a mix, with nothing of ours left beside it.
TEST_F(PageFaults, EachStepOfADeteffMapSetFailedInEachWayLeavesTheSetOldOrNewAsAWhole) {
    const std::string before = "show 8001\nclearwater\nset CentreEC = 5 2\nset AttW = 0.6\n";
    const std::vector<std::string> files = {"refc.map", "wmaskc.map", "detector.map"};
    const auto prepare = [&] {
        writerun(pairscene::sample(8001));
        for (const std::string& f : files) std::ofstream(dir / f) << "old " << f << "\n";
    };
    const auto start = [&] {
        fresh();
        prepare();
        fw.countsteps = true;
    };
    const auto set = [&] {
        std::vector<std::string> texts;
        for (const std::string& f : files) texts.push_back(slurp(dir / f));
        return texts;
    };
    start();
    run(before);
    const std::size_t shown = steps().size();
    start();
    run(before + "deteff\n");
    const std::vector<std::string> good_steps = steps();
    const std::vector<std::string> good = set(), old = {"old refc.map\n", "old wmaskc.map\n", "old detector.map\n"};
    ASSERT_NE(good, old);
    ASSERT_FALSE(contains(logwindow(), "Not ")) << logwindow();
    std::size_t renames = 0;
    for (std::size_t i = shown; i < good_steps.size(); ++i)
        renames += good_steps[i].rfind("rename ", 0) == 0 && contains(good_steps[i], ".map.kavex-temp-");
    ASSERT_EQ(renames, 3u) << "the set is not renamed file by file";

    for (const auto& [fault, kind] : kinds)
        for (std::size_t n = shown + 1; n <= good_steps.size(); ++n) {
            const std::string step = good_steps[n - 1];
            SCOPED_TRACE("fault point " + std::to_string(n) + " (" + kind + "): " + step);
            testing::internal::CaptureStderr();
            failrun(before + "deteff\n", n, step, fault, prepare);
            const std::string err = testing::internal::GetCapturedStderr();
            if (HasFatalFailure()) return;
            const std::string window = logwindow();
            const std::string diag = said() + "\n--- stderr\n" + err;
            const bool unwritten = contains(window, "Not written: ");
            // A map that is not written is not stored; one stored was written.
            EXPECT_EQ(unwritten, !k->Eff.EffDet.has_value()) << diag;
            EXPECT_EQ(unwritten, !has("CoefW")) << diag;
            if (!unwritten) {
                EXPECT_EQ(set(), good) << diag;
            } else if (fs::exists(dir / kx::RenameRecord)) {
                EXPECT_TRUE(contains(out, "; its record of renames stays: the set is finished from it at the next "
                                          "start or by getmaps; no map in memory changed\n"))
                    << diag;
            } else {
                // Said to be as it was, so it is.
                EXPECT_TRUE(contains(out, "; no map changed\n")) << diag;
                EXPECT_EQ(set(), old) << diag;
            }
            EXPECT_TRUE(contains(window, "Not ") || contains(err, "write: ")) << "the failure is not said" << diag;

            // The next start: the record finished, our temporaries removed.
            const std::string started = nextstart();
            const std::vector<std::string> now = set();
            EXPECT_TRUE(now == old || now == good) << "a mixed set" << diag << "\n--- next start\n" << started;
            EXPECT_FALSE(fs::exists(dir / kx::RenameRecord)) << diag;
            for (const auto& e : fs::directory_iterator(dir))
                EXPECT_FALSE(kx::tempname(e.path().filename().string())) << e.path() << diag;
        }
}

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
