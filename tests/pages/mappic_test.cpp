// The map picture: colour scale, border, the colour-image text and the page.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cerrno>
#include <sys/resource.h>
#include <sys/wait.h>
#include <random>
#include <sstream>

#include "lib/realworld.h"
#include "lib/scratch.h"
#include "pages/mappic.h"
#include "world/world.h"
#include "util/text.h"

namespace {

using kx::Num;

std::vector<std::string> lines(const std::string& t) {
    std::vector<std::string> out;
    std::stringstream s(t);
    for (std::string l; std::getline(s, l);) out.push_back(l);
    return out;
}

// The hex data lines of an image text (after its four header lines), joined.
std::string imagedata(const std::string& img, std::size_t* nlines = nullptr, std::string* last = nullptr) {
    auto ls = lines(img);
    std::string d;
    for (std::size_t i = 4; i < ls.size(); ++i) d += ls[i];
    if (nlines) *nlines = ls.size() - 4;
    if (last) *last = ls.back();
    return d;
}

Num intmap(std::size_t r, std::size_t c, std::vector<double> v) { return Num::matrix(r, c, std::move(v), kx::Elt::Int); }

// Pixel (i, j) of a colour array as "rrggbb".
std::string px(const Num& rgb, std::size_t i, std::size_t j) {
    char b[8];
    const double* p = &rgb.v[(i * rgb.shape[1] + j) * 3];
    std::snprintf(b, sizeof b, "%02x%02x%02x", int(p[0]), int(p[1]), int(p[2]));
    return b;
}

TEST(Psimage, HeaderAndDataLayout) {
    struct Case { std::size_t R, C; const char* l1; const char* l3; std::size_t nlines; std::size_t lastdigits; };
    const Case cases[] = {
        {128, 128, "/picstr 396 string def 1640 640 translate -1137 1136 scale ",
         "132 132 8[132 0 0 132 0 0] {currentfile picstr readhexstring pop}", 1452, 72},
        {64, 64, "/picstr 204 string def 1640 640 translate -1137 1136 scale ",
         "68 68 8[68 0 0 68 0 0] {currentfile picstr readhexstring pop}", 386, 24},
        {1, 2, "/picstr 18 string def 1640 640 translate -1137 1136 scale ",
         "6 5 8[6 0 0 6 0 0] {currentfile picstr readhexstring pop}", 3, 36},
        {3, 7, "/picstr 33 string def 1640 640 translate -1137 1136 scale ",
         "11 7 8[11 0 0 11 0 0] {currentfile picstr readhexstring pop}", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.R) + "x" + std::to_string(c.C));
        Num rgb = kx::mapcolours(intmap(c.R, c.C, std::vector<double>(c.R * c.C, 7)));
        ASSERT_EQ(rgb.shape, (std::vector<std::size_t>{c.R + 4, c.C + 4, 3}));
        std::string img = kx::psimage(rgb);
        auto ls = lines(img);
        EXPECT_EQ(ls[0], c.l1);
        EXPECT_EQ(ls[1], "90 rotate");
        EXPECT_EQ(ls[2], c.l3);
        EXPECT_EQ(ls[3], "false 3 colorimage");
        EXPECT_EQ(img.back(), '\n');
        std::size_t n;
        std::string last;
        std::string d = imagedata(img, &n, &last);
        const std::size_t chars = 6 * (c.R + 4) * (c.C + 4);
        for (std::size_t i = 4; i < ls.size(); ++i) EXPECT_EQ(ls[i].size(), 72u);
        EXPECT_EQ(d.substr(0, chars).find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(d.find_first_not_of(' ', chars), std::string::npos);
        if (c.nlines) {
            EXPECT_EQ(n, c.nlines);
            EXPECT_EQ(last.find(' '), c.lastdigits == 72 ? std::string::npos : c.lastdigits);
        }
    }
}

TEST(Mapcolours, LogScaleAndPalette) {
    // 1, 4, 16, 64, 256: logarithms 0, 2, 4, 6, 8 ln 2, so the scale values 0, .25, .5, .75, 1.
    Num rgb = kx::mapcolours(intmap(1, 5, {1, 4, 16, 64, 256}));
    const char* want[] = {"000000", "000080", "0080ff", "00ffff", "ffffff"};
    for (int j = 0; j < 5; ++j) EXPECT_EQ(px(rgb, 2, 2 + j), want[j]) << j;
    // Border: cyan all round.
    for (std::size_t j = 0; j < 9; ++j) {
        EXPECT_EQ(px(rgb, 0, j), "00ffff");
        EXPECT_EQ(px(rgb, 4, j), "00ffff");
    }
    EXPECT_EQ(px(rgb, 2, 0), "00ffff");
    EXPECT_EQ(px(rgb, 2, 8), "00ffff");
}

TEST(Mapcolours, NothingAboveOneIsBlack) {
    struct Case { const char* what; std::vector<double> v; };
    const Case cases[] = {
        {"zeros", {0, 0, 0, 0}}, {"ones", {1, 1, 1, 1}}, {"negatives", {-5, -1, 0, 1}}, {"fractions", {0.2, 0.9, 1, 0.5}}};
    for (const Case& c : cases) {
        Num rgb = kx::mapcolours(Num::matrix(2, 2, c.v));
        for (double x : rgb.v) ASSERT_FALSE(std::isnan(x)) << c.what;
        for (std::size_t i = 2; i < 4; ++i)
            for (std::size_t j = 2; j < 4; ++j) EXPECT_EQ(px(rgb, i, j), "000000") << c.what;
        EXPECT_EQ(px(rgb, 0, 0), "00ffff") << c.what;
    }
}

TEST(Mapcolours, NegativeValuesAreBlackBesideBrightOnes) {
    Num rgb = kx::mapcolours(intmap(1, 3, {-40, 0, 1000}));
    EXPECT_EQ(px(rgb, 2, 2), "000000");
    EXPECT_EQ(px(rgb, 2, 3), "000000");
    EXPECT_EQ(px(rgb, 2, 4), "ffffff");
}

TEST(Mappage, OneByTwoMap) {
    kx::CurrentRun run;
    run.Numor = 815;
    std::string page = kx::mappage("R", intmap(1, 2, {1, 100}), run);
    ASSERT_EQ(page.rfind("gs /picstr 18 string def", 0), 0u);
    std::string img = page.substr(3, page.find("\n\ngr \n") + 1 - 3);
    std::size_t n;
    std::string last;
    std::string d = imagedata(img, &n, &last);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(last, d.substr(144, 36) + std::string(36, ' '));
    // The image data run from the top border row down: row 3 is the map's row.
    EXPECT_EQ(d.substr(2 * 36, 36), "00ffff00ffff000000ffffff00ffff00ffff");
    EXPECT_EQ(d.substr(0, 36), "00ffff00ffff00ffff00ffff00ffff00ffff");
}

TEST(Mappage, FirstMapRowComesFirst) {
    // A bright pixel in row 1, column 1 of a 3 x 4 map is image row 3, column 3.
    Num map = intmap(3, 4, {900, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    kx::CurrentRun run;
    run.Numor = 1;
    std::string page = kx::mappage("R", map, run);
    std::string d = imagedata(page.substr(3, page.find("\n\ngr \n") + 1 - 3));
    const std::size_t row = 6 * 8;
    EXPECT_EQ(d.substr(2 * row + 2 * 6, 6), "ffffff");
    EXPECT_EQ(d.substr(4 * row + 2 * 6, 6), "000000");
}

TEST(Mappage, LabelLines) {
    struct Case { const char* posn; long numor; const char* label; };
    const Case cases[] = {
        {"R", 815, "2700 1750 moveto gsRot270 [(815)] [FSl][Fhr][[0 0]]  rShow  gr"},
        {"C", 815, "2700 1200 moveto gsRot270 [(815)] [FSl][Fhr][[0 0]]  rShow  gr"},
        {"T:Detector Efficiency", 815,
         "2700 1750 moveto gsRot270 [(Detector Efficiency)] [FSl][Fhr][[0 0]]  rShow  gr"},
        {"R", 7, "2700 1750 moveto gsRot270 [(7)] [FSl][Fhr][[0 0]]  rShow  gr"},
        {"R", 123456, "2700 1750 moveto gsRot270 [(123456)] [FSl][Fhr][[0 0]]  rShow  gr"},
    };
    for (const Case& c : cases) {
        kx::CurrentRun run;
        run.Numor = c.numor;
        std::string page = kx::mappage(c.posn, intmap(2, 2, {1, 2, 3, 4}), run);
        const std::string tail = "\n\ngr \n256 256 0 pC PC \n" + std::string(c.label) + "\n";
        ASSERT_GE(page.size(), tail.size());
        EXPECT_EQ(page.substr(page.size() - tail.size()), tail) << c.posn;
    }
}

// The page as its two steps make it: the colours of mapcolours, their rows
// reversed, psimage (which takes the rows last first), then the label lines.
std::string stepbystep(const std::string& posn, const Num& map, const kx::CurrentRun& run) {
    Num rgb = kx::mapcolours(map);
    Num rev = rgb;
    const std::size_t BR = rgb.shape[0], row = rgb.shape[1] * 3;
    for (std::size_t i = 0; i < BR; ++i)
        std::copy_n(rgb.v.begin() + (BR - 1 - i) * row, row, rev.v.begin() + i * row);
    const std::string label = posn[0] == 'T' ? posn.substr(2) : std::to_string(*run.Numor);
    return "gs " + kx::psimage(rev) + "\ngr \n256 256 0 pC PC \n2700 " + (posn[0] == 'C' ? "1200" : "1750") +
           " moveto gsRot270 [(" + label + ")] [FSl][Fhr][[0 0]]  rShow  gr\n";
}

// The page is written straight from the map (a colour table for whole counts,
// one buffer reused from page to page); it must be the two steps' page byte
// for byte, whatever the values.
TEST(Mappage, SameAsColoursThenImageText) {
    std::mt19937 rng(3);
    auto values = [&](std::size_t n, int kind) {
        std::vector<double> v(n);
        for (auto& x : v) switch (kind) {
                case 0: x = double(rng() % 60); break;                                    // small counts
                case 1: x = double(rng() % 400000); break;                                // counts beyond any table
                case 2: x = std::uniform_real_distribution<double>(-10, 1e5)(rng); break;  // reals after a correction
                case 3: x = std::uniform_real_distribution<double>(-1, 1)(rng); break;     // nothing above 1
                case 4: x = double(int(rng() % 200) - 100); break;                        // negative counts
                default: x = rng() % 50 ? double(rng() % 1000) : NAN; break;              // no number here and there
            }
        return v;
    };
    struct Case { std::size_t R, C; int kind; const char* posn; };
    const Case cases[] = {{1, 2, 0, "R"},   {2, 1, 2, "C"},   {5, 7, 3, "R"},  {13, 11, 4, "R"}, {64, 64, 0, "R"},
                          {64, 64, 1, "C"}, {40, 90, 2, "R"}, {90, 40, 5, "R"}, {128, 128, 0, "T:Detector Efficiency"},
                          {3, 3, 0, "R"},   {1, 1, 1, "R"}};
    kx::MapPicBuffers b;  // one for all, as the show loop keeps it
    kx::CurrentRun run;
    run.Numor = 815;
    for (int pass = 0; pass < 2; ++pass)  // the second pass reuses buffers grown by bigger maps
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.R) + "x" + std::to_string(c.C) + " kind " + std::to_string(c.kind));
            Num map = intmap(c.R, c.C, values(c.R * c.C, c.kind));
            const std::string want = stepbystep(c.posn, map, run);
            EXPECT_EQ(kx::mappage(b, c.posn, map, run), want);
            EXPECT_EQ(kx::mappage(c.posn, map, run), want);
        }
    // The largest count decides the scale, also at the edge of what a table covers.
    for (double top : {131071.0, 131072.0, 1e9, double(INFINITY)}) {
        Num map = intmap(400, 400, values(400 * 400, 0));
        map.v[777] = top;
        EXPECT_EQ(kx::mappage(b, "R", map, run), stepbystep("R", map, run)) << top;
    }
    // A vector is one row.
    Num vec = Num::vector(values(30, 0), kx::Elt::Int);
    EXPECT_EQ(kx::mappage(b, "R", vec, run), stepbystep("R", vec, run));
}

// The page goes to its file in pieces as it is made, never whole: the pieces
// joined are the two steps' page byte for byte, a large map's page comes in
// many pieces, and none is larger than a small fixed bound.
TEST(Mappage, WrittenInBoundedPiecesAsItIsMade) {
    std::mt19937 rng(5);
    kx::MapPicBuffers b;
    kx::CurrentRun run;
    run.Numor = 1001;
    struct Case { std::size_t R, C; double top; bool real; const char* posn; };
    const Case cases[] = {{300, 517, 5000, false, "R"},  // counts through the colour table
                          {517, 300, 4e6, false, "C"},   // counts beyond any table
                          {200, 333, 1e5, true, "T:Detector Efficiency"},  // reals: one logarithm a pixel
                          {1, 1, 10, false, "R"},     {2, 3, 0.5, true, "R"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.R) + "x" + std::to_string(c.C));
        std::vector<double> v(c.R * c.C);
        for (auto& x : v) x = c.real ? std::uniform_real_distribution<double>(-5, c.top)(rng) : double(rng() % std::uint64_t(c.top));
        const Num map = intmap(c.R, c.C, std::move(v));
        kx::World env = kx::failingworld();
        std::string joined, named;
        std::size_t pieces = 0, biggest = 0;
        env.putpieces = [&](const kx::Text& name, const std::function<std::string_view()>& next) {
            named = name;
            for (std::string_view p; !(p = next()).empty();) {
                joined += p;
                ++pieces;
                biggest = std::max(biggest, p.size());
            }
            return 0;
        };
        EXPECT_EQ(kx::putmappage(b, "runmap.qtf", c.posn, map, run, env), 0);
        EXPECT_EQ(named, "runmap.qtf");
        EXPECT_EQ(joined, stepbystep(c.posn, map, run));
        EXPECT_LE(biggest, std::size_t(300000));
        if (c.R * c.C > 100000) {
            EXPECT_GT(pieces, 3u);
        }
    }
}

class MappageFile : public kxtest::Scratch {};

// Through the real world: the file holds the page; a write that fails part-way
// gives its errno and leaves no part of the file.
TEST_F(MappageFile, RealFileWholeOrAbsent) {
    kx::MapPicBuffers b;
    kx::CurrentRun run;
    run.Numor = 7;
    std::vector<double> v(256 * 256);
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = double(k % 977);
    const Num map = intmap(256, 256, std::move(v));
    const std::string want = kx::mappage("R", map, run);
    ASSERT_EQ(kx::putmappage(b, "runmap.qtf", "R", map, run, kxtest::realworld()), 0);
    EXPECT_EQ(kxtest::slurp("runmap.qtf"), want);

    // A file size limit stops the write after its first pieces (in a child, whose limit it is).
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim{300000, 300000};
        setrlimit(RLIMIT_FSIZE, &lim);
        const int err = kx::putmappage(b, "cut.qtf", "R", map, run, kxtest::realworld());
        _exit(err == EFBIG && !std::filesystem::exists("cut.qtf") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the cut file is left, or the errno is not EFBIG";
    EXPECT_EQ(kx::putmappage(b, "no/such/folder/runmap.qtf", "R", map, run, kxtest::realworld()), ENOENT);
}

// showmap says a page that could not be written, naming it and the write's reason.
TEST_F(MappageFile, ShowmapSaysAFailedWrite) {
    kx::XvState xv;
    kx::CurrentRun run;
    run.Numor = 7;
    kx::World env = kx::failingworld();
    env.clock = [] { return 0.0; };
    env.sleep = [](double) {};
    env.shell = [](const kx::Text&) { return 0; };
    env.getprocn = [](const kx::Text&) { return Num::vector({42}, kx::Elt::Int); };
    env.putpieces = [](const kx::Text&, const std::function<std::string_view()>& next) {
        next();  // the first piece is made, then the disk is full
        return ENOSPC;
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    kx::showmap(xv, 0, run, "R", intmap(2, 2, {1, 2, 3, 4}), env);
    const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("runmap.qtf"), std::string::npos) << said;
    EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
}

}  // namespace
