// Keeping pages and I(q) tables, with the real cat, gzip and page converter.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "lib/realworld.h"
#include "lib/pagescratch.h"
#include "pages/keep.h"
#include "platform/processes.h"

namespace fs = std::filesystem;

namespace {

class Keep : public kxtest::PageScratch {
protected:
    kx::VarTbl t;
    kx::CurrentRun run;

    // Each page's text differs so that a kept file can be matched to its source. Numor 1234
    // appears as the zero-padded 001234 in every kept name.
    void SetUp() override {
        kxtest::PageScratch::SetUp();
        for (const char* d : {"PS", "RadialShow", "RadialAnalyse"}) fs::create_directory(d);
        // Three small pages, each told apart by its text.
        kxtest::spit("runmap.qtf", "gs\n% the map page\ngr \n");
        kxtest::spit("param.qtf", "600 500 moveto [(Numor)][FSm][Fhb][[0 0]] lShow\n");
        kxtest::spit("radial.qtf", "256 0 0 pC PC  0 3 SP \n% the I(q) page\n");
        run.Numor = 1234;
    }
    // A later call changes only the names it gives, and the rest keep their values;
    // AFailedStepKeepsNoPart sets only Compress the second time and still keeps all pages.
    void settings(const std::string& text) { kx::tbl(t, 0, text, kxtest::realworld()); }

    // Names of the files in a directory.
    static std::set<std::string> files(const std::string& dir) {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
        return out;
    }
    // The file is decompressed to stdout by the real gzip and left in place.
    static std::string gunzipped(const std::string& file) { return kx::pipe("gzip -dc " + file, ""); }
};

// PostScript cases are skipped when no qtf2ps is on the PATH.
bool haveqtf2ps() { return kx::shell("command -v qtf2ps > /dev/null 2>&1") == 0; }

TEST_F(Keep, PagesByKeepTypeAndCompress) {
    struct Case {
        const char* keep;
        const char* type;
        const char* compress;
        std::set<std::string> kept;
    };
    // Spaces in PsKeep are ignored but its case counts: "all" keeps nothing, while "A ll" keeps
    // all. PsType is qtf only when it reads qtf once spaces are dropped; "QTF" and ".qtf" give ps.
    // Compress is on for on in any case with spaces around, and "no" is off.
    const Case cases[] = {
        {"None", "qtf", "on", {}},
        {"all", "qtf", "on", {}},  // case counts
        {"All", "qtf", "on", {"m001234.qtf.gz", "p001234.qtf.gz", "q001234.qtf.gz"}},
        {"A ll", "qtf", "off", {"m001234.qtf", "p001234.qtf", "q001234.qtf"}},
        {"Ixy", "q t f", "OFF", {"m001234.qtf"}},
        {"Param", "qtf", " ON ", {"p001234.qtf.gz"}},
        {"Iq", "qtf", "On", {"q001234.qtf.gz"}},
        {"Iq", "ps", "off", {"q001234.ps"}},
        {"All", "QTF", "on", {"m001234.ps.gz", "p001234.ps.gz", "q001234.ps.gz"}},
        {"Ixy", ".qtf", "no", {"m001234.ps"}},
    };
    for (const Case& c : cases) {
        const std::string trace = std::string(c.keep) + "/" + c.type + "/" + c.compress;
        SCOPED_TRACE(trace);
        // ps is judged from the first expected name; an empty set counts as qtf and is never
        // skipped.
        const bool ps = c.kept.size() && c.kept.begin()->find(".ps") != std::string::npos;
        if (ps && !haveqtf2ps()) continue;
        fs::remove_all("PS");
        fs::create_directory("PS");
        settings(std::string("PsKeep = ") + c.keep + "\nPsType = " + c.type + "\nCompress = " + c.compress + "\n");
        kx::keepps(t, run, kxtest::realworld());
        EXPECT_EQ(files("PS"), c.kept);
        for (const std::string& f : c.kept) {
            const std::string path = "PS/" + f;
            // The first letter of a kept name tells its page: m for the map page, p for the
            // parameter page, q for the I(q) page.
            const std::string src = f[0] == 'm' ? "runmap.qtf" : f[0] == 'p' ? "param.qtf" : "radial.qtf";
            // For ps, the wanted text is whatever qtf2ps writes for the source now.
            const std::string want = ps ? kx::pipe("qtf2ps " + src, "") : kxtest::slurp(src);
            const bool gz = f.ends_with(".gz");
            EXPECT_EQ(gz ? gunzipped(path) : kxtest::slurp(path), want) << f;
        }
    }
}

// The second keep of the same run overwrites the first file's contents under the same name.
TEST_F(Keep, SameRunTwiceLeavesOneFile) {
    settings("PsKeep = Iq\nPsType = qtf\nCompress = on\n");
    kx::keepps(t, run, kxtest::realworld());
    kxtest::spit("radial.qtf", "% changed\n");
    kx::keepps(t, run, kxtest::realworld());
    EXPECT_EQ(files("PS"), (std::set<std::string>{"q001234.qtf.gz"}));
    EXPECT_EQ(gunzipped("PS/q001234.qtf.gz"), "% changed\n");
}

TEST_F(Keep, TableLines) {
    kx::Num iq = kx::Num::matrix(2, 2, {0.00345, 1234.5, 0.1, 0.00001});
    // Each value takes a field of 15 characters, right-aligned in shortest general form, so
    // 0.00001 prints as 1e-05. A table with no rows gives empty text.
    EXPECT_EQ(kx::iqtable(iq), "        0.00345         1234.5\n"
                               "            0.1          1e-05\n");
    EXPECT_EQ(kx::iqtable(kx::Num::matrix(0, 2, {})), "");
}

TEST_F(Keep, TablesBySettings) {
    struct Case {
        const char* type;
        const char* keepshow;
        const char* keepanalyse;
        const char* compress;
        long numor;
        std::string file;  // "" keeps nothing
    };
    // Type Show looks only at IqKeepShow and Analyse only at IqKeepAnalyse. The value must read on
    // in lower case once spaces are dropped, so ON keeps nothing, while Compress accepts On. Numor
    // 0 and 999999 show the six-digit padding at both ends.
    const Case cases[] = {
        {"Show", "off", "on", "on", 1234, ""},
        {"Show", "on", "on", "on", 1234, "RadialShow/q001234.qi.gz"},
        {"Show", "ON", "on", "on", 1234, ""},  // this test keeps case
        {"Show", " o n ", "off", "off", 0, "RadialShow/q000000.qi"},
        {"Analyse", "off", "on", "off", 1202, "RadialAnalyse/q001202.qi"},
        {"Analyse", "on", "on", " On", 999999, "RadialAnalyse/q999999.qi.gz"},
        {"Analyse", "on", "off", "on", 1202, ""},
    };
    kx::Num iq = kx::Num::matrix(3, 2, {0.01, 500, 0.02, 250.5, 0.03, -1});
    const std::string table = kx::iqtable(iq);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.keepshow + " " + c.keepanalyse + " " + c.compress);
        fs::remove_all("RadialShow");
        fs::remove_all("RadialAnalyse");
        fs::create_directory("RadialShow");
        fs::create_directory("RadialAnalyse");
        // These settings are written without an equals sign; the expected files show that tbl
        // reads them all the same.
        settings(std::string("IqKeepShow ") + c.keepshow + "\nIqKeepAnalyse " + c.keepanalyse +
                 "\nCompress " + c.compress + "\n");
        run.Numor = c.numor;
        kx::keepiq(t, run, c.type, iq, kxtest::realworld());
        std::set<std::string> all;
        for (const char* d : {"RadialShow", "RadialAnalyse"})
            for (const auto& f : files(d)) all.insert(std::string(d) + "/" + f);
        if (c.file.empty()) {
            EXPECT_TRUE(all.empty());
            continue;
        }
        EXPECT_EQ(all, std::set<std::string>{c.file});
        EXPECT_EQ(c.file.ends_with(".gz") ? gunzipped(c.file) : kxtest::slurp(c.file), table);
    }
}

TEST_F(Keep, ShownTwiceLeavesOneCompressedTable) {
    settings("IqKeepShow on\nCompress on\n");
    kx::Num iq = kx::Num::matrix(1, 2, {0.5, 2});
    kx::keepiq(t, run, "Show", iq, kxtest::realworld());
    kx::keepiq(t, run, "Show", iq, kxtest::realworld());
    // Both keeps of the same run leave a single compressed table.
    EXPECT_EQ(files("RadialShow"), (std::set<std::string>{"q001234.qi.gz"}));
}

TEST_F(Keep, MissingDirectoryIsReportedAndNothingElseHappens) {
    settings("IqKeepShow on\nCompress on\nPsKeep = Iq\nPsType = qtf\n");
    fs::remove_all("RadialShow");
    fs::remove_all("PS");
    // Each keep returns its failures, each with a file and a reason. A missing directory is named
    // in the reason, and the directory is not made.
    const auto table = kx::keepiq(t, run, "Show", kx::Num::matrix(1, 2, {0.5, 2}), kxtest::realworld());
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].file, "RadialShow/q001234.qi.gz");
    EXPECT_EQ(table[0].reason, "no directory RadialShow");
    const auto pages = kx::keepps(t, run, kxtest::realworld());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].file, "PS/q001234.qtf.gz");
    EXPECT_FALSE(fs::exists("RadialShow") || fs::exists("PS"));
}

// A keep whose copy, conversion or compression fails leaves the file of an
// earlier keep as it was (or none), no part and no file of its own making,
// and says which file and why; the pages that could be kept are.
TEST_F(Keep, AFailedStepKeepsNoPart) {
    const std::string fakebin = fs::current_path() / "fakebin";
    fs::create_directory(fakebin);
    // A compressor that leaves a broken output behind and says the disk is full.
    kxtest::spit(fakebin + "/gzip", "#!/bin/sh\necho broken > \"$2.gz\"\necho \"gzip: $2: No space left on device\" >&2\nexit 1\n");
    // owner_all makes the script executable.
    fs::permissions(fakebin + "/gzip", fs::perms::owner_all);
    // The real PATH is saved and put back right after the two keeps that must meet the fake gzip,
    // so the final keep uses the real one.
    const std::string path = std::getenv("PATH");

    settings("PsKeep = All\nPsType = qtf\nCompress = off\nIqKeepShow on\n");
    kxtest::spit("PS/m001234.qtf", "the map page of an earlier keep\n");
    // Only the map page fails. Its earlier file stays as it was, and the other two pages are
    // written plain because Compress is off.
    fs::remove("runmap.qtf");  // the copy of the map page fails
    auto failed = kx::keepps(t, run, kxtest::realworld());
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].file, "PS/m001234.qtf");
    EXPECT_NE(failed[0].reason.find("runmap.qtf"), std::string::npos) << failed[0].reason;
    EXPECT_EQ(files("PS"), (std::set<std::string>{"m001234.qtf", "p001234.qtf", "q001234.qtf"}));
    EXPECT_EQ(kxtest::slurp("PS/m001234.qtf"), "the map page of an earlier keep\n");
    EXPECT_EQ(kxtest::slurp("PS/q001234.qtf"), kxtest::slurp("radial.qtf"));

    settings("Compress = on\n");
    setenv("PATH", (fakebin + ":" + path).c_str(), 1);
    failed = kx::keepps(t, run, kxtest::realworld());
    const auto table = kx::keepiq(t, run, "Show", kx::Num::matrix(1, 2, {0.5, 2}), kxtest::realworld());
    setenv("PATH", path.c_str(), 1);
    // All three pages fail through the fake compressor. The plain files from the first keep stay,
    // and no broken .gz is left in PS or RadialShow.
    ASSERT_EQ(failed.size(), 3u);
    EXPECT_EQ(failed[1].file, "PS/p001234.qtf.gz");
    // The reason names the kept file, not the name it was made under.
    EXPECT_EQ(failed[1].reason, "gzip: PS/p001234.qtf: No space left on device");
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].file, "RadialShow/q001234.qi.gz");
    EXPECT_EQ(table[0].reason, "gzip: RadialShow/q001234.qi: No space left on device");
    EXPECT_EQ(files("PS"), (std::set<std::string>{"m001234.qtf", "p001234.qtf", "q001234.qtf"}));
    EXPECT_TRUE(files("RadialShow").empty());

    // With a working compressor the compressed pages replace the plain ones, as gzip -f did.
    kxtest::spit("runmap.qtf", "gs\n% the map page\ngr \n");
    EXPECT_TRUE(kx::keepps(t, run, kxtest::realworld()).empty());
    EXPECT_EQ(files("PS"), (std::set<std::string>{"m001234.qtf.gz", "p001234.qtf.gz", "q001234.qtf.gz"}));
}

// An earlier keep's uncompressed copy that cannot be removed beside the new
// compressed keep stays, and is said; the keep is kept all the same. None
// there is the usual case, and nothing is said.
TEST_F(Keep, AnEarlierCopyThatCannotBeRemovedIsSaid) {
    settings("PsKeep = Iq\nPsType = qtf\nCompress = on\nIqKeepShow on\n");
    kxtest::spit("PS/q001234.qtf", "the I(q) page of an earlier keep\n");
    kxtest::spit("RadialShow/q001234.qi", "the table of an earlier keep\n");
    kx::World env = kxtest::realworld();
    // The real remove is wrapped to return EPERM for the two earlier plain copies and to pass
    // every other path through.
    env.remove = [real = env.remove](const kx::Text& p) {
        return p == "PS/q001234.qtf" || p == "RadialShow/q001234.qi" ? EPERM : real(p);
    };
    testing::internal::CaptureStdout();
    EXPECT_TRUE(kx::keepps(t, run, env).empty());
    EXPECT_TRUE(kx::keepiq(t, run, "Show", kx::Num::matrix(1, 2, {0.5, 2}), env).empty());
    // The message carries strerror's text for EPERM, so the check holds whatever the platform's
    // wording is.
    const std::string why = std::strerror(EPERM);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " ... keep: PS/q001234.qtf not removed: " + why + "; it is an earlier copy, PS/q001234.qtf.gz is this keep\n"
              " ... keep: RadialShow/q001234.qi not removed: " + why +
                  "; it is an earlier copy, RadialShow/q001234.qi.gz is this keep\n");
    EXPECT_EQ(files("PS"), (std::set<std::string>{"q001234.qtf", "q001234.qtf.gz"}));
    EXPECT_EQ(gunzipped("PS/q001234.qtf.gz"), kxtest::slurp("radial.qtf"));
    EXPECT_EQ(files("RadialShow"), (std::set<std::string>{"q001234.qi", "q001234.qi.gz"}));

    // Once the earlier copy is removed by hand, a further keep has nothing to remove and prints
    // nothing.
    fs::remove("PS/q001234.qtf");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(kx::keepps(t, run, kxtest::realworld()).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(files("PS"), (std::set<std::string>{"q001234.qtf.gz"}));
}

TEST_F(Keep, MissingSettingsKeepNothing) {
    // A fresh table without any of the settings keeps no page and no table; anything printed is
    // captured and dropped.
    testing::internal::CaptureStdout();
    kx::keepps(t, run, kxtest::realworld());
    kx::keepiq(t, run, "Show", kx::Num::matrix(1, 2, {0.5, 2}), kxtest::realworld());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(files("PS").empty());
    EXPECT_TRUE(files("RadialShow").empty());
}

}  // namespace
