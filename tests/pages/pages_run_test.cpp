// The three pages of a generated run, made by the show driver with the real
// page converter, rendered by Ghostscript and checked for what they show; then
// the same pages in the real viewers on an X display of their own (Xvfb).
// Runs in a PID namespace of its own (see CMakeLists.txt).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

#include "lib/realworld.h"
#include "control/cmdloop.h"
#include "platform/proc.h"
#include "lib/fakeworld.h"
#include "gen/genrun.h"
#include "pages/graph.h"
#include "lib/ppm.h"
#include "reduce/show.h"
#include "lib/pagescratch.h"
#include "lib/workdir.h"

namespace fs = std::filesystem;

namespace {

// The run: 48 rows x 64 columns (non-square, so a transposed picture shows),
// a bright spot right of and below the middle (columns 38-39, rows 19-20).
constexpr std::size_t Rows = 48, Cols = 64;
constexpr double SpotX = 6, SpotY = -5;  // pixels from the middle

class RunPages : public kxtest::PageScratch {
protected:
    kx::CurrentRun run;
    kx::XvState xv;
    kx::VarTbl t;
    kx::InstrSetup setup;
    kx::PsGrState gr;
    kx::MapPicBuffers pic;

    void SetUp() override {
        kxtest::PageScratch::SetUp();
        for (const char* f : {"gcolourfill.qtf", "qrad.qtf", "scaticounts.qtf", "scatih2o.qtf"})
            fs::copy_file(fs::path(KX_SOURCE_DIR) / "installation/work" / f, f);
        fs::create_directory("RadialShow");
        kx::tbl(t, 0, kx::Text("IqKeepShow off\nCompress off\n"), kxtest::realworld());
        setup.Path = "raw/";
        kx::gen::RunSpec r;
        r.Numor = 815;
        r.Header.Sample = "lysozyme 5mg";
        r.Header.Lambda = 8;
        r.Header.Det = 5;
        r.Header.BeamStop = {SpotX * 7.5, SpotY * 7.5};
        r.Map = kx::gen::counts(kx::gen::gaussmap(Rows, Cols, SpotX, SpotY, 2.5, 20000, 20));
        ASSERT_NE(kx::gen::writerun("raw", r), "");
        kxtest::spit("paramfoot.qtf", kx::footer(kx::TxtRawData));
    }

    int show(const kx::World& env) {
        kx::ShowState s{run, xv, gr, t, setup, pic, 0, env};
        return kx::shownumors(s, setup.Path, kx::Num::vector({815}, kx::Elt::Int));
    }
};

// Where the bright spot lies inside the cyan frame of a map picture, as
// fractions of the frame's inside from the left and from the top.
void spotinframe(const kxtest::Picture& p, double& fx, double& fy, double& aspect) {
    int cx0, cy0, cx1 = -1, cy1;
    ASSERT_TRUE(p.box(0, 255, 255, cx0, cy0, cx1, cy1, 30)) << "no cyan frame";
    int sx0 = cx0, sy0 = cy0, sx1 = cx1, sy1 = cy1;  // the spot is looked for inside the frame
    ASSERT_TRUE(p.box(255, 255, 255, sx0, sy0, sx1, sy1, 10)) << "no white spot";
    // The frame is 2 pixels of the 4 + C wide picture on each side.
    const double w = cx1 - cx0 + 1, h = cy1 - cy0 + 1;
    aspect = w / h;
    const double ix0 = cx0 + w * 2 / (Cols + 4), iw = w * Cols / (Cols + 4);
    const double iy0 = cy0 + h * 2 / (Rows + 4), ih = h * Rows / (Rows + 4);
    fx = ((sx0 + sx1) / 2.0 - ix0) / iw;
    fy = ((sy0 + sy1) / 2.0 - iy0) / ih;
}

TEST_F(RunPages, RenderedPagesShowTheRun) {
    kxtest::FakeWorld fw;
    fw.runreal = true;     // converter, cat for real
    fw.answers = {{4242}};  // the viewers count as running: none is started here
    ASSERT_EQ(show(fw.env()), 1);

    // Map: the spot in column 38.5 of 64 from the left and row 19.5 of 48 from
    // the bottom (row 1 at the bottom, column 1 at the left).
    kxtest::Picture map = kxtest::renderps("runmap.ps", 72);
    ASSERT_FALSE(map.empty());
    double fx, fy, aspect;
    spotinframe(map, fx, fy, aspect);
    EXPECT_NEAR(aspect, double(Cols + 4) / (Rows + 4), 0.05);
    EXPECT_NEAR(fx, (Cols / 2 + SpotX) / Cols, 0.03);
    EXPECT_NEAR(fy, 1 - (Rows / 2 + SpotY) / Rows, 0.03);
    EXPECT_NE(kxtest::pstext("runmap.ps").find("815"), std::string::npos);

    // Parameter page: the run's values as text, and the footer.
    const std::string text = kxtest::pstext("param.ps");
    for (const char* want : {"815", "lysozyme 5mg", "tester", "Raw Data", "Sample"})
        EXPECT_NE(text.find(want), std::string::npos) << want << " not on the page:\n" << text;

    // I(q) page: a red curve on the pale window, falling from left to right
    // once turned as its viewer turns it (the page is drawn sideways).
    kxtest::Picture iq = kxtest::renderps("radial.ps", 72);
    ASSERT_FALSE(iq.empty());
    int x0, y0, x1 = -1, y1;
    ASSERT_TRUE(iq.box(255, 0, 0, x0, y0, x1, y1, 60)) << "no red curve";
    EXPECT_GT(iq.count(250, 250, 255, 3), 1000) << "no pale graph window";
    // Sideways: q runs up the sheet, intensity to the left. The red pixels
    // near the lowest q lie further left (higher) than those near the largest q.
    auto meanx = [&](int ya, int yb) {
        double s = 0; long n = 0;
        for (int y = ya; y <= yb; ++y)
            for (int x = x0; x <= x1; ++x)
                if (iq.is(x, y, 255, 0, 0, 60)) s += x, ++n;
        return n ? s / n : -1;
    };
    const int span = y1 - y0;
    const double lowq = meanx(y1 - span / 10, y1), highq = meanx(y0, y0 + span / 10);
    ASSERT_GE(lowq, 0);
    ASSERT_GE(highq, 0);
    EXPECT_LT(lowq, highq);
    EXPECT_NE(kxtest::pstext("radial.ps").find("815"), std::string::npos);
}

// Run files hold their texts in Latin-1: the parameter page draws those letters
// as written, and ASCII as before: a hyphen stays a hyphen, not the minus sign
// of the Latin-1 font encoding. The letters are read back from the glyphs that
// Ghostscript draws (as UTF-8).
TEST_F(RunPages, LatinOneHeaderTextIsDrawnAsWritten) {
    kx::gen::RunSpec r;
    r.Numor = 815;
    r.Header.User = "M\xfcller";
    r.Header.Experiment = "Fl\xfcssigkeiten bei 25 \xb0" "C, \xe9t\xe9 \xbd";
    r.Header.Sample = "L\xf6sung \xc5 \xa7 \xff";
    r.Header.BeamStop = {-12.5, 3};
    r.Map = kx::gen::counts(kx::gen::gaussmap(Rows, Cols, 0, 0, 2.5, 200, 20));
    ASSERT_NE(kx::gen::writerun("raw", r), "");
    kxtest::FakeWorld fw;
    fw.runreal = true;
    fw.answers = {{4242}};
    ASSERT_EQ(show(fw.env()), 1);

    const std::string text = kxtest::drawntext("param.ps");
    for (const char* want : {"M\u00fcller", "Fl\u00fcssigkeiten bei 25 \u00b0C, \u00e9t\u00e9 \u00bd",
                             "L\u00f6sung \u00c5 \u00a7 \u00ff", "-12.5", "Raw Data"})
        EXPECT_NE(text.find(want), std::string::npos) << want << " not on the page:\n" << text;
    EXPECT_EQ(text.find("\u2212"), std::string::npos) << "a minus sign on the page:\n" << text;
}

// The window of that title, taken from the screen; empty when there is none.
kxtest::Picture window(const std::string& title) {
    std::string id = kx::pipe("xdotool search --name '^" + title + "$' 2>/dev/null | head -1", "");
    if (id.empty()) return {};
    id.pop_back();
    return kxtest::readppm(kx::pipe("import -window " + id + " -depth 8 ppm:- 2>/dev/null", ""));
}

// Look again and again (a bounded number of times) until ok(picture) holds.
template <class F>
kxtest::Picture lookuntil(const std::string& title, F ok) {
    kxtest::Picture p;
    for (int i = 0; i < 600; ++i) {
        p = window(title);
        if (!p.empty() && ok(p)) break;
        kx::sleep(0.2);
    }
    return p;
}

bool hasspot(const kxtest::Picture& p) {
    int x0, y0, x1 = -1, y1;
    if (!p.box(0, 255, 255, x0, y0, x1, y1, 30)) return false;
    return p.box(255, 255, 255, x0, y0, x1, y1, 10);
}

std::string cmdline(long pid) {
    std::string c = kxtest::slurp("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& ch : c)
        if (ch == '\0') ch = ' ';
    return c;
}

// Ends the recorded viewers and waits (bounded) until none is listed; as the
// first process of the namespace this test also reaps them.
void endviewers(const kx::XvState& xv) {
    std::vector<double> pids(std::begin(xv.ShProcN), std::end(xv.ShProcN));
    kx::killproc(kx::Num::vector(pids, kx::Elt::Int));
    for (int i = 0; i < 1200 && !kx::getprocn("xv -name Kavex").empty(); ++i) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        kx::sleep(0.1);
    }
}

TEST_F(RunPages, SeenInTheViewers) {
    kxtest::XDisplay d;
    ASSERT_TRUE(d.ok()) << d.why();
    // Whatever fails, the viewers end before their display does.
    struct EndViewers {
        kx::XvState& xv;
        ~EndViewers() { endviewers(xv); }
    } end{xv};
    ASSERT_EQ(show(kxtest::realworld()), 1);

    // One viewer per page, recorded and listed by its command line.
    const kx::Viewer ws[] = {kx::Viewer::Map, kx::Viewer::Param, kx::Viewer::Iq};
    for (kx::Viewer w : ws) {
        const long pid = xv.ShProcN[static_cast<int>(w)];
        ASSERT_GT(pid, 0);
        EXPECT_NE(cmdline(pid).find(kx::xvlookup(w)), std::string::npos) << cmdline(pid);
    }
    EXPECT_EQ(xv.DelayXV, 25);  // map viewer started: 10 + 5, then 5 for each other page

    kxtest::Picture map = lookuntil("Kavex: I\\(x,y\\)", hasspot);
    ASSERT_TRUE(hasspot(map)) << "the map viewer shows no map";
    double fx, fy, aspect;
    spotinframe(map, fx, fy, aspect);
    EXPECT_NEAR(fx, (Cols / 2 + SpotX) / Cols, 0.04);
    EXPECT_NEAR(fy, 1 - (Rows / 2 + SpotY) / Rows, 0.04);

    kxtest::Picture par = lookuntil("Kavex: Parameters", [](const kxtest::Picture& p) { return p.count(0, 0, 0, 60) > 200; });
    EXPECT_GT(par.count(0, 0, 0, 60), 200) << "no text in the parameter viewer";

    // The I(q) viewer turns the page upright: q to the right, the curve falling.
    // A thin curve scaled down to the window is smoothed into lighter reds.
    auto redcurve = [](const kxtest::Picture& p) { return p.count(255, 0, 0, 110) > 50; };
    kxtest::Picture iq = lookuntil("Kavex: I\\(q\\)", redcurve);
    ASSERT_TRUE(redcurve(iq)) << "no curve in the I(q) viewer";
    int x0, y0, x1 = -1, y1;
    ASSERT_TRUE(iq.box(255, 0, 0, x0, y0, x1, y1, 110));
    EXPECT_GT(x1 - x0, y1 - y0) << "the curve is not drawn across the window";
    auto meany = [&](int xa, int xb) {
        double s = 0; long n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = xa; x <= xb; ++x)
                if (iq.is(x, y, 255, 0, 0, 110)) s += y, ++n;
        return n ? s / n : 1e9;
    };
    const int span = x1 - x0;
    EXPECT_LT(meany(x0, x0 + span / 10), meany(x1 - span / 10, x1));

    // The next run is shown by the viewers already running: the spot moves.
    kx::gen::RunSpec r;
    r.Numor = 816;
    r.Map = kx::gen::counts(kx::gen::gaussmap(Rows, Cols, -12, 10, 2.5, 20000, 20));
    ASSERT_NE(kx::gen::writerun("raw", r), "");
    const long mapviewer = xv.ShProcN[0];
    xv.DelayXV = 0;  // the pacing is not what is tested here
    kx::ShowState s{run, xv, gr, t, setup, pic, 0, kxtest::realworld()};
    ASSERT_EQ(kx::shownumors(s, setup.Path, kx::Num::vector({816}, kx::Elt::Int)), 1);
    EXPECT_EQ(xv.ShProcN[0], mapviewer);
    EXPECT_EQ(xv.DelayXV, 15);
    auto moved = [&](const kxtest::Picture& p) {
        if (!hasspot(p)) return false;
        double a, b, c;
        spotinframe(p, a, b, c);
        return std::abs(a - (Cols / 2 - 12.0) / Cols) < 0.04 && std::abs(b - (1 - (Rows / 2 + 10.0) / Rows)) < 0.04;
    };
    EXPECT_TRUE(moved(lookuntil("Kavex: I\\(x,y\\)", moved))) << "the map viewer did not show the new run";

    // Ended by the termination request, the viewers go.
    endviewers(xv);
    EXPECT_TRUE(kx::getprocn("xv -name Kavex").empty());
}

}  // namespace
