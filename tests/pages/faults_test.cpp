// Fault points of a shown run and of a map set: the command loop on the fake
// world, with the real sed, cat, qtf2ps, cp and gzip, shows one run with every
// page and table kept (and makes a detector efficiency). The steps of that good
// run (commands, file puts, reads by name, renames, removals) are counted;
// then the run is made again for each k with step k failed: before it runs,
// after it ran with half its output left, and from it on. Every failure must
// be said, and what is kept must be what the good run kept, or not there; a
// map set is old or new as a whole once the next start has finished it.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "analyse/pairscene.h"
#include "control/fastloop.h"
#include "platform/leftovers.h"
#include "platform/processes.h"
#include "platform/sets.h"
#include "reduce/refstate.h"
#include "util/tempname.h"

namespace {

using kxtest::FastLoop;
using Fault = kxtest::FakeWorld::Fault;
namespace fs = std::filesystem;

const std::pair<Fault, const char*> kinds[] = {
    {Fault::Before, "before it runs"}, {Fault::After, "after it ran, half its output left"}, {Fault::From, "from it on"}};

std::size_t count(const std::string& s, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + part.size())) ++n;
    return n;
}
bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

bool endswith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

class PageFaults : public FastLoop {
protected:
    const std::string cmds = "set Log on\nset PsKeep = All\nset IqKeepShow on\nshow 9001\n";

    // The steps made so far, the scratch folder's name taken out.
    std::vector<std::string> steps() const {
        std::vector<std::string> all = fw.stepnames;
        for (std::string& s : all)
            for (std::size_t p; (p = s.find(dir.string())) != std::string::npos;) s.replace(p, dir.string().size(), "DIR");
        // Our temporary files and folders are named afresh every time.
        for (std::string& s : all) s = std::regex_replace(s, std::regex("kavex-temp-[A-Za-z0-9]{6}"), "kavex-temp-X");
        return all;
    }

    // A fresh loop in a fresh working directory, with the outside programs run for real.
    void fresh() {
        TearDown();
        k = std::make_unique<kx::Kavex>();
        fw = kxtest::FakeWorld{};
        typed.clear();
        quits = 0;
        SetUp();
        fw.realcmd = [](const std::string& c) {
            if (c.find('|') != std::string::npos) return false;  // printing goes nowhere
            for (const char* p : {"sed ", "cat ", "qtf2ps ", "cp ", "gzip "})
                if (c.rfind(p, 0) == 0) return true;
            return false;
        };
        writerun(pairscene::sample(9001));
        // What an earlier run left of the parameter page: a page of this run
        // must never show any of it.
        for (const char* f : {"param1.qtf", "paramfoot.qtf", "param.qtf", "param.ps"})
            std::ofstream(dir / f) << "% run 8999: " << f << "\n";
    }

    // The good run on a fresh loop: its steps and what it keeps.
    void goodrun(std::vector<std::string>& good_steps, std::map<std::string, std::string>& good) {
        fresh();
        fw.countsteps = true;
        run(cmds);
        good_steps = steps();
        good = kept();
    }

    // The commands run again on a fresh loop with step n failed as fault
    // says; the steps up to it must be the good run's.
    void failrun(const std::string& commands, std::size_t n, const std::string& step, Fault fault = Fault::Before,
                 const std::function<void()>& prepare = {}) {
        fresh();
        if (prepare) prepare();
        fw.countsteps = true;
        fw.failstep = int(n);
        fw.fault = fault;
        run(commands);
        ASSERT_EQ(steps().at(n - 1), step) << "the steps of a run changed";
    }
    // What the last run said, for a failure's message.
    std::string said() const { return "\n--- stdout\n" + out + "\n--- log window\n" + logwindow(); }

    // The kept files and what they hold (decompressed); the keep's own
    // folders left behind go to benches.
    std::map<std::string, std::string> kept(std::vector<std::string>* benches = nullptr) {
        std::map<std::string, std::string> files;
        for (const char* d : {"PS", "RadialShow"})
            for (const auto& e : fs::directory_iterator(dir / d)) {
                const std::string name = std::string(d) + "/" + e.path().filename().string();
                if (benches && kx::workbenchname(e.path().filename().string())) {
                    benches->push_back(name);
                    continue;
                }
                files[name] = kx::pipe("gzip -dc " + kx::shellword(e.path().string()), "");
            }
        return files;
    }
};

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
        if (step.rfind("removeall ", 0) == 0) {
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
            // Every failure is said, but for the removal of an earlier keep's
            // uncompressed copy, which this run has none of.
            const bool oldcopy = step == "remove RadialShow/q009001.qi" || step.rfind("remove PS/", 0) == 0;
            if (fault == Fault::After && oldcopy) continue;
            EXPECT_TRUE(contains(window, "Not ") || contains(out, " ... keep: ")) << "the failure is not said" << diag;

            // The next start removes what was left on the way, and only that.
            testing::internal::CaptureStdout();
            kx::removetemporaries(".");
            testing::internal::GetCapturedStdout();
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
            testing::internal::CaptureStdout();
            const kx::World real;
            kx::finishrenames(".", kx::SetMapFiles, real);
            kx::removetemporaries(".");
            const std::string started = testing::internal::GetCapturedStdout();
            const std::vector<std::string> now = set();
            EXPECT_TRUE(now == old || now == good) << "a mixed set" << diag << "\n--- next start\n" << started;
            EXPECT_FALSE(fs::exists(dir / kx::RenameRecord)) << diag;
            for (const auto& e : fs::directory_iterator(dir))
                EXPECT_FALSE(kx::tempname(e.path().filename().string())) << e.path() << diag;
        }
}

TEST_F(PageFaults, APrintWhoseSpoolerFailsIsSaidInTheLogWindow) {
    fresh();
    fw.status = [](const std::string& c) { return c.rfind("qtf2ps page.qtf | lpr", 0) == 0 ? 1 << 8 : 0; };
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
