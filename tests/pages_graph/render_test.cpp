// Every kind of page that the graph layer and the page writers compose, run
// through the real qtf2ps and the real Ghostscript: no PostScript error, and on
// the I(q) page and the map page the curve, the labels and the picture land
// where the page geometry puts them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "control/cmdloop.h"
#include "pages/colours.h"
#include "pages/graph.h"
#include "pages/mappic.h"
#include "pages_graph/graphdata.h"
#include "platform/files.h"

namespace fs = std::filesystem;
using kx::Num;
using kx::Text;
using kxtest::pts;

namespace {

Text slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A picture as Ghostscript renders it: rows from the top of the sheet.
struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = 3 * (static_cast<std::size_t>(y) * w + x);
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

class Render : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kxrenderXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Write the page text, convert it with qtf2ps, render it; the output of Ghostscript.
    Text render(const Text& name, const Text& page, const Text& device = "png16m", int dpi = 72) {
        std::ofstream(dir / (name + ".qtf"), std::ios::binary) << page;
        const Text d = dir.string() + "/";
        const Text cmd = "cd '" + d + "' && qtf2ps " + name + ".qtf > " + name + ".ps 2> " + name +
                         ".err && gs -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + device + " -r" + std::to_string(dpi) +
                         " -sOutputFile=" + name + "." + device + " " + name + ".ps > " + name + ".gs 2>&1";
        const int rc = std::system(cmd.c_str());
        const Text out = slurp(dir / (name + ".gs"));
        EXPECT_EQ(rc, 0) << name << ": " << slurp(dir / (name + ".err")) << out;
        EXPECT_EQ(out.find("Error"), Text::npos) << name << ": " << out;
        return out;
    }
    // The page rendered as a picture (ppm) at dpi.
    Picture picture(const Text& name, const Text& page, int dpi) {
        render(name, page, "ppmraw", dpi);
        std::ifstream in(dir / (name + ".ppmraw"), std::ios::binary);
        Picture p;
        // Header: P6, width, height, maximum, with comment lines ("# ...") between.
        auto token = [&in] {
            Text t;
            while (in >> t && t[0] == '#') std::getline(in, t);
            return t;
        };
        const Text magic = token();
        p.w = std::stoi(token());
        p.h = std::stoi(token());
        token();
        in.get();
        p.rgb.resize(3 * static_cast<std::size_t>(p.w) * p.h);
        in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
        EXPECT_EQ(magic, "P6");
        return p;
    }
    fs::path dir;
};

// The sheet position (in pixels from the top left) of a page position, under the
// converter's geometry: a quarter point per page unit, page y to the right, page x up.
std::array<double, 2> pixel(const Picture& p, int dpi, double X, double Y) {
    const double s = 0.25 * dpi / 72.0;
    return {Y * s, p.h - X * s};
}

bool near(const Picture& p, const std::array<double, 2>& at, bool (*want)(std::array<int, 3>), int r = 2) {
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int x = static_cast<int>(std::lround(at[0])) + dx, y = static_cast<int>(std::lround(at[1])) + dy;
            if (x >= 0 && y >= 0 && x < p.w && y < p.h && want(p.at(x, y))) return true;
        }
    return false;
}

bool red(std::array<int, 3> c) { return c[0] > 200 && c[1] < 80 && c[2] < 80; }
bool white(std::array<int, 3> c) { return c[0] > 240 && c[1] > 240 && c[2] > 240; }
bool cyan(std::array<int, 3> c) { return c[0] < 40 && c[1] > 200 && c[2] > 200; }
bool dark(std::array<int, 3> c) { return c[0] < 40 && c[1] < 40 && c[2] < 140; }

// An I(q) curve over several decades of intensity.
Num sampleiq() {
    std::vector<double> v;
    for (int i = 1; i <= 80; ++i) {
        const double q = 0.004 * i;
        v.push_back(q);
        v.push_back(2e4 * std::exp(-q * q * 400) + 2);
    }
    return Num::matrix(80, 2, v);
}

// The I(q) page as the page writers compose it: graph, run label, red curve, black.
Text iqpage(kx::PsGrState& gr, const Num& iq) {
    Text page = kx::graph(gr, Num::scalar(0), kx::maxmin(iq));  // first: it fixes the frame of the curve
    page += "2500 650 moveto [(815)] [FSl][Fhr][[0 0]]  rShow \n256 0 0 pC PC  0 3 SP \n";
    return page + kx::curve(gr, iq) + "0 0 0 pC PC \n";
}

}  // namespace

TEST_F(Render, IqPageShowsItsCurveAndLabels) {
    kx::PsGrState gr;
    const Num iq = sampleiq();
    const Text page = iqpage(gr, iq);
    const int dpi = 144;
    const Picture p = picture("radial", page, dpi);
    // Red pixels at points of the curve, halfway between data points.
    for (int i : {0, 5, 20, 40, 78}) {
        const double q = 0.5 * (iq.at(i, 0) + iq.at(i + 1, 0)), I = 0.5 * (iq.at(i, 1) + iq.at(i + 1, 1));
        const double X = 500 + gr.ZeroPos[0] + gr.Scale[0] * q, Y = 550 + gr.ZeroPos[1] + gr.Scale[1] * I;
        EXPECT_TRUE(near(p, pixel(p, dpi, X, Y), red)) << "curve at q " << q;
    }
    // No red far above the curve's tail, inside the window.
    const double X = 500 + gr.ZeroPos[0] + gr.Scale[0] * 0.25, Y = 550 + gr.ZeroPos[1] + gr.Scale[1] * 1e4;
    EXPECT_TRUE(near(p, pixel(p, dpi, X, Y), white, 0));
    EXPECT_FALSE(near(p, pixel(p, dpi, X, Y), red, 4));

    // The labels, found by Ghostscript's text extraction.
    render("radial", page, "txtwrite");
    const Text txt = slurp(dir / "radial.txtwrite");
    for (const char* label : {"0.1", "0.2", "0.3", "815", "10000", "20000"})
        EXPECT_NE(txt.find(label), Text::npos) << label << " in\n" << txt;
}

TEST_F(Render, LogLogGraphOverSeveralDecades) {
    // log10 q from -2.5 to -0.5 against log10 I from 0 to 5: the axes cross at the
    // lower left corner, nothing is stretched to 0, labels are negative numbers.
    std::vector<double> v;
    for (int i = 0; i <= 100; ++i) {
        const double lq = -2.5 + 0.02 * i;
        v.push_back(lq);
        v.push_back(5 - 4.5 * (lq + 2.5) / 2 + 0.3 * std::sin(6 * lq));
    }
    const Num lg = Num::matrix(101, 2, v);
    const Num mm = kx::maxmin(lg);
    kx::PsGrState gr;
    Text page = kx::graph(gr, Num::vector({mm.at(1, 0), mm.at(1, 1)}), mm);
    page += "256 0 0 pC PC  0 3 SP \n" + kx::curve(gr, lg) + "0 0 0 pC PC \n";
    const int dpi = 144;
    const Picture p = picture("loglog", page, dpi);
    for (int i : {0, 30, 60, 99}) {
        const double X = 500 + gr.ZeroPos[0] + gr.Scale[0] * lg.at(i, 0), Y = 550 + gr.ZeroPos[1] + gr.Scale[1] * lg.at(i, 1);
        EXPECT_TRUE(near(p, pixel(p, dpi, X, Y), red)) << "curve at row " << i;
    }
    render("loglog", page, "txtwrite");
    Text txt = slurp(dir / "loglog.txtwrite");
    // The font's minus sign comes out as U+2212.
    for (std::size_t i; (i = txt.find("\xe2\x88\x92")) != Text::npos;) txt.replace(i, 3, "-");
    for (const char* label : {"-1", "-2", "4", "2"}) EXPECT_NE(txt.find(label), Text::npos) << label << " in\n" << txt;
}

TEST_F(Render, WaterPlotColoursAndPenOverAnIqPage) {
    kx::PsGrState gr;
    const Num iq = sampleiq();
    kx::PsPage pg;
    pg.PS = iqpage(gr, iq);
    const char* names[] = {"black", "red", "green", "blue", "cyan", "magenta", "yellow", "orange", "pblue", "nosuch"};
    int k = 0;
    for (const char* name : names) {
        kx::colour(pg, name);
        kx::pensize(pg, k % 2 ? Num::scalar(2.5) : Num::scalar(k, kx::Elt::Int));
        *pg.PS += kx::curve(gr, pts({0.02 * k, 1000.0 * k, 0.02 * k + 0.1, 1000.0 * k + 500}));
        ++k;
    }
    kx::colour(pg, "black");
    const int dpi = 144;
    const Picture p = picture("water", *pg.PS, dpi);
    // The green curve (the third) is drawn over the page.
    const double X = 500 + gr.ZeroPos[0] + gr.Scale[0] * 0.09, Y = 550 + gr.ZeroPos[1] + gr.Scale[1] * 2250;
    EXPECT_TRUE(near(p, pixel(p, dpi, X, Y), [](std::array<int, 3> c) { return c[0] < 60 && c[1] > 200 && c[2] < 60; }));
}

TEST_F(Render, MapPageIsUprightWithItsLabel) {
    // 20 rows x 30 columns: bright at row 1 column 1 only; the picture is 24 x 34 with its border.
    const int R = 20, C = 30;
    std::vector<double> v(R * C, 1);
    v[0] = 5000;
    v[(R - 1) * C + (C - 1)] = 0;
    kx::CurrentRun run;
    run.Numor = 815;
    const int dpi = 144;
    const Picture p = picture("runmap", kx::mappage("R", Num::matrix(R, C, v, kx::Elt::Int), run), dpi);
    // Bordered pixel (i, j) (from 0) covers page x 1640 + 1137 (i, i + 1) / M and page y
    // 640 + 1136 (j, j + 1) / M, M = 34.
    auto centre = [&](int i, int j) { return pixel(p, dpi, 1640 + 1137 * (i + 0.5) / 34, 640 + 1136 * (j + 0.5) / 34); };
    EXPECT_TRUE(near(p, centre(2, 2), white, 0)) << "row 1, column 1: white";
    EXPECT_TRUE(near(p, centre(0, 0), cyan, 0)) << "border";
    EXPECT_TRUE(near(p, centre(R + 1, C + 1), dark, 0)) << "last row, last column";
    // Row 1 at the bottom of the sheet and column 1 at the left: the map reads like a
    // plot of x (columns) to the right and y (rows) up, unmirrored.
    EXPECT_GT(centre(2, 2)[1], centre(R + 1, 2)[1]);
    EXPECT_LT(centre(2, 2)[0], centre(2, C + 1)[0]);
    render("runmap", kx::mappage("R", Num::matrix(R, C, v, kx::Elt::Int), run), "txtwrite");
    EXPECT_NE(slurp(dir / "runmap.txtwrite").find("815"), Text::npos);
    render("title", kx::mappage("T:Detector Efficiency", Num::matrix(R, C, v, kx::Elt::Int), run), "txtwrite");
    EXPECT_NE(slurp(dir / "title.txtwrite").find("Detector Efficiency"), Text::npos);
}

TEST_F(Render, EveryOtherPage) {
    kx::CurrentRun run;
    run.Numor = 1234;
    const Text footer = kx::footer(kx::TxtRawData);
    const Text param = slurp(fs::path(KX_SOURCE_DIR) / "installation/work/paramtbl.qtf");
    struct Case {
        Text name;
        Text page;
    };
    auto map = [&run](const char* posn, std::size_t r, std::size_t c, std::vector<double> v) {
        return kx::mappage(posn, Num::matrix(r, c, std::move(v), kx::Elt::Int), run);
    };
    std::vector<Case> cases = {
        {"param", param + footer},
        {"footer_only", footer},
        {"empty", ""},
        {"empty_lines", "0 0 0 pC PC\n\n\n 0       3 SP \n\n"},
        {"map_128", map("R", 128, 128, std::vector<double>(128 * 128, 50))},
        {"map_1x2", map("C", 1, 2, {1, 100})},
        {"map_flat", map("R", 3, 5, std::vector<double>(15, 1))},
        {"map_negative", map("R", 2, 2, {-40, 0, 1, 1000})},
    };
    // The I(q) page of ordinary data and of every kind of bad data.
    std::vector<kxtest::BadData> iqs = kxtest::baddata();
    iqs.push_back({"ordinary", sampleiq()});
    for (const auto& d : iqs) {
        kx::PsGrState gr;
        cases.push_back({"iq_" + d.name, iqpage(gr, d.data)});
    }
    for (const Case& c : cases) {
        render(c.name, c.page);
        EXPECT_GT(fs::file_size(dir / (c.name + ".png16m")), 0u) << c.name;
    }
}
