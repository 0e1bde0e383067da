// Fault points of a shown run: the command loop on the fake world, with the
// real sed, cat, qtf2ps, cp and gzip, shows one run with every page and table
// kept. The steps of that good run (commands, file puts, reads by name) are
// counted; then the run is shown again for each k with step k failed. Every
// failure must be said, and what is kept must be what the good run kept, or
// not there.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "analyse/pairscene.h"
#include "control/fastloop.h"
#include "platform/processes.h"
#include "util/tempname.h"

namespace {

using kxtest::FastLoop;
namespace fs = std::filesystem;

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
        // The keeping's own folders are named afresh every time.
        for (std::string& s : all) s = std::regex_replace(s, std::regex("kxkeep\\.kavex-temp-[A-Za-z0-9]{6}"), "kxkeep.X");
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
    fresh();
    fw.countsteps = true;
    run(cmds);
    const std::vector<std::string> good_steps = steps();
    const std::map<std::string, std::string> good = kept();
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
        fresh();
        fw.countsteps = true;
        fw.failstep = int(n);
        run(cmds);
        ASSERT_EQ(steps().at(n - 1), step) << "the steps of a run changed";
        const std::string window = logwindow();
        const std::string diag = "\n--- stdout\n" + out + "\n--- log window\n" + window;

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
