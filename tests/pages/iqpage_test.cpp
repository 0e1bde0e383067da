// The I(q) page: its parts in order, the closing piece chosen by Type, the
// pieces read afresh on every page.
#include <gtest/gtest.h>

#include "lib/realworld.h"
#include "lib/fakeworld.h"
#include "pages/graph.h"
#include "pages/iqpage.h"
#include "lib/pagescratch.h"

namespace {

class IqPage : public kxtest::PageScratch {
protected:
    kx::CurrentRun run;
    kx::PsGrState gr;
    // The curve under test has three rows of q and intensity; maxmin of it gives the range of the
    // graph that PartsInOrder builds on its own.
    kx::Num iq = kx::Num::matrix(3, 2, {0.01, 1000, 0.1, 300, 0.3, 5});

    // Each piece file holds a single marker line, so the page's text shows which pieces were taken
    // and where they landed. Numor 815 is the number the page prints at 2500 650.
    void SetUp() override {
        kxtest::PageScratch::SetUp();
        kxtest::spit("gcolourfill.qtf", "%fill\n");
        kxtest::spit("qrad.qtf", "%qrad\n");
        kxtest::spit("scaticounts.qtf", "%counts\n");
        kxtest::spit("scatih2o.qtf", "%h2o\n");
        run.Numor = 815;
    }
};

TEST_F(IqPage, PartsInOrder) {
    const std::string page = kx::iqpage(gr, run, "Counts", iq, kxtest::realworld());
    kx::PsGrState g2;
    const std::string graph = kx::graph(g2, kx::Num::scalar(0, kx::Elt::Int), kx::maxmin(iq));
    // graph and curve are drawn on a second state g2, so this checks only the order of the parts:
    // fill piece, frame, run number, colour set, curve, colour reset, then the qrad and counts
    // pieces.
    const std::string want = "%fill\n" + graph + "2500 650 moveto [(815)] [FSl][Fhr][[0 0]]  rShow \n" +
                             "256 0 0 pC PC  0 3 SP \n" + kx::curve(g2, iq) + "0 0 0 pC PC \n" +
                             "%qrad\n%counts\n";
    EXPECT_EQ(page, want);
    EXPECT_TRUE(gr.framed);
    EXPECT_EQ(gr.Scale, g2.Scale);  // the frame stays for the curves drawn later
}

TEST_F(IqPage, ClosingPieceByType) {
    struct Case { const char* type; const char* tail; };
    // Only the exact Type strings Counts and H2O add a closing piece after qrad. Lower case or a
    // trailing space leaves qrad alone after the colour reset.
    const Case cases[] = {{"Counts", "%qrad\n%counts\n"}, {"H2O", "%qrad\n%h2o\n"},
                          {"counts", "0 0 0 pC PC \n%qrad\n"}, {"h2o", "0 0 0 pC PC \n%qrad\n"},
                          {"Counts ", "0 0 0 pC PC \n%qrad\n"}};
    for (const Case& c : cases) {
        const std::string page = kx::iqpage(gr, run, c.type, iq, kxtest::realworld());
        const std::string tail = c.tail;
        EXPECT_EQ(page.substr(page.size() - tail.size()), tail) << c.type;
    }
}

TEST_F(IqPage, PiecesAreReadAfreshAndMissingOnesLeftOut) {
    // The piece is spliced in as it stands; with no line feed, the counts piece follows on the
    // same line.
    kxtest::spit("qrad.qtf", "%edited, no line feed");
    std::string page = kx::iqpage(gr, run, "Counts", iq, kxtest::realworld());
    EXPECT_NE(page.find("0 0 0 pC PC \n%edited, no line feed%counts\n"), std::string::npos);

    // With the fill piece gone, its name is said on stderr and nothing takes its place, so the
    // page opens with the graph.
    std::filesystem::remove("gcolourfill.qtf");
    testing::internal::CaptureStderr();
    page = kx::iqpage(gr, run, "H2O", iq, kxtest::realworld());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("gcolourfill.qtf"), std::string::npos);
    EXPECT_EQ(page.rfind("0 0 0 pC", 0), 0u);  // the graph opens the page
}

TEST_F(IqPage, ShowiqWritesConvertsAndAddsDelay) {
    kxtest::FakeWorld fw;
    // The fake world gives no answer to the conversion and 31 to the viewer start; the test finds
    // 31 in ShProcN[2].
    fw.answers = {{}, {31}};
    kx::XvState xv;
    xv.DelayXV = 15;
    kx::showiq(xv, 0, gr, run, "Counts", iq, fw.env());
    EXPECT_EQ(kxtest::slurp("radial.qtf"), kx::iqpage(gr, run, "Counts", iq, kxtest::realworld()));
    ASSERT_EQ(fw.commands.size(), 2u);
    EXPECT_EQ(fw.commands[0], "qtf2ps radial.qtf > radial.ps");
    EXPECT_EQ(fw.commands[1], kx::xvcall(kx::Viewer::Iq) + " &");
    EXPECT_EQ(xv.ShProcN[2], 31);
    EXPECT_EQ(xv.DelayXV, 20);  // a start of the I(q) viewer adds no more than 5
    EXPECT_TRUE(fw.sleeps.size() == 1 && fw.sleeps[0] == 0.2);
}

}  // namespace

namespace {

TEST_F(IqPage, CurvesWithoutARangeStillMakeAPage) {
    // An empty curve, a flat one with every intensity 0, and a single point give no usable range.
    // Each must still yield the fill piece, the run number and both closing pieces; stderr is
    // captured and dropped.
    const kx::Num curves[] = {kx::Num::matrix(0, 2, {}), kx::Num::matrix(3, 2, {0.01, 0, 0.02, 0, 0.03, 0}),
                              kx::Num::matrix(1, 2, {0.05, 7})};
    for (const kx::Num& c : curves) {
        testing::internal::CaptureStderr();
        const std::string page = kx::iqpage(gr, run, "H2O", c, kxtest::realworld());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(page.rfind("%fill\n", 0), 0u);
        EXPECT_NE(page.find("2500 650 moveto [(815)] [FSl][Fhr][[0 0]]  rShow \n"), std::string::npos);
        EXPECT_TRUE(page.ends_with("%qrad\n%h2o\n")) << c.shape[0] << " rows";
    }
}

}  // namespace
