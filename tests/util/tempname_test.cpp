// The names of kavex's temporary files and folders: what a start after a crash
// takes for one of them, and what it leaves as the user's.
#include <gtest/gtest.h>

#include "util/tempname.h"

namespace {

using kx::Text;

TEST(TempName, OnlyTheMarkInItsExactShapeIsOurs) {
    struct Case {
        const char* name;
        const char* forname;  // nullptr: not a temporary file of ours
    };
    const Case cases[] = {
        {".refc.map.kavex-temp-Ab3dE9", "refc.map"},
        {".m001001.qtf.kavex-temp-000000", "m001001.qtf"},
        {"..kxrenames.kavex-temp-zZ09aA", ".kxrenames"},
        {".kxkeep.kavex-temp-Q1w2E3", "kxkeep"},
        {".a.kavex-temp-Ab3dE9.kavex-temp-Zz9yY8", "a.kavex-temp-Ab3dE9"},
        // The user's own hidden files, some of them of the shape of mkstemp's names.
        {".vimrc.backup", nullptr},
        {".notes.ABC123", nullptr},
        {".thesis.tex.draft1", nullptr},
        {".m001001.qtf.mynote", nullptr},
        {".runs.sorted", nullptr},
        {".kxkeep-MyDocs", nullptr},
        {".refc.map.Ab3dE9", nullptr},
        // Near misses of the mark.
        {".refc.map.kavex-temp-Ab3dE", nullptr},
        {".refc.map.kavex-temp-Ab3dE9x", nullptr},
        {".refc.map.kavex-temp-Ab3-E9", nullptr},
        {"refc.map.kavex-temp-Ab3dE9", nullptr},
        {".kavex-temp-Ab3dE9", nullptr},
        {".refc.map.kavex-tmp-Ab3dE9", nullptr},
        {".refc.map-kavex-temp-Ab3dE9", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Text forname = "unset";
        EXPECT_EQ(kx::tempname(c.name, &forname), c.forname != nullptr);
        if (c.forname) {
            EXPECT_EQ(forname, c.forname);
            EXPECT_TRUE(kx::tempof(c.name, c.forname));
        }
    }
    EXPECT_FALSE(kx::tempof(".wmaskc.map.kavex-temp-Ab3dE9", "refc.map"));
    EXPECT_FALSE(kx::tempof(".refc.map.kavex-temp-Ab3dE9", "c.map"));
    EXPECT_TRUE(kx::workbenchname(".kxkeep.kavex-temp-Q1w2E3"));
    EXPECT_FALSE(kx::workbenchname(".kxkeep-Q1w2E3"));
    EXPECT_FALSE(kx::workbenchname(".mykeep.kavex-temp-Q1w2E3"));
}

// What mkostemp and mkdtemp are given fills in as a name of ours for the same file.
TEST(TempName, TheTemplatesMakeNamesOfTheMark) {
    struct Case {
        Text folder, name, want;
    };
    const Case cases[] = {
        {".", "refc.map", ".refc.map.kavex-temp-XXXXXX"},
        {"PS", "m001001.qtf", "PS/.m001001.qtf.kavex-temp-XXXXXX"},
        {"/w/RadialShow", "q001001.qi", "/w/RadialShow/.q001001.qi.kavex-temp-XXXXXX"},
    };
    for (const Case& c : cases) {
        const Text t = kx::temptemplate(c.folder, c.name);
        EXPECT_EQ(t, c.want);
        Text filled = t.substr(t.rfind('/') + 1);
        filled.replace(filled.size() - 6, 6, "a1B2c3");
        EXPECT_TRUE(kx::tempof(filled, c.name)) << filled;
    }
    Text bench = kx::workbenchtemplate("PS");
    EXPECT_EQ(bench.rfind("PS/", 0), 0u);
    bench = bench.substr(3);
    bench.replace(bench.size() - 6, 6, "a1B2c3");
    EXPECT_TRUE(kx::workbenchname(bench)) << bench;
}

}  // namespace
