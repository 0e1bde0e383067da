// The map picture page: the colour scale, the colour-image text and the page,
// written straight from the map's values into one reused buffer.
#include "pages/mappic.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <iostream>

#include "pages/drawn.h"
#include "world/world.h"
#include "util/numtext.h"
#include "util/text.h"

namespace kx {

namespace {

// Rows and columns of a map; a vector is one row, a scalar one pixel.
void mapshape(const Num& map, std::size_t& R, std::size_t& C) {
    if (map.isMatrix()) {
        R = map.shape[0];
        C = map.shape[1];
    } else {
        R = 1;
        C = map.size();
    }
}

Text itext(long n) { return std::to_string(n); }

int byteof(double value) { return static_cast<int>(std::floor(0.5 + 255 * value)); }

// Red, green and blue bytes of a value of the normalised scale (0 black, 1 white).
struct Rgb {
    int r, g, b;
};
Rgb scalecolour(double x) {
    const double red = std::max(0.0, 4 * x - 3);
    const double green = std::min(1.0, std::max(0.0, 2 * x - 0.5));
    const double blue = std::min(1.0, 2 * x);
    return {byteof(red), byteof(green), byteof(blue)};
}

// The value of the logarithmic scale before normalisation: values up to 1
// (negative ones too) give 0.
double logscale(double v) { return std::log(std::max(1.0, v)); }

constexpr double Border = 0.75;  // cyan

// The two lower-case hexadecimal digits of each byte value, as they lie in memory.
constexpr std::array<std::uint16_t, 256> HexPairs = [] {
    std::array<std::uint16_t, 256> t{};
    const char* digits = "0123456789abcdef";
    for (int b = 0; b < 256; ++b) {
        const auto hi = static_cast<std::uint16_t>(digits[b >> 4]), lo = static_cast<std::uint16_t>(digits[b & 15]);
        t[std::size_t(b)] = std::endian::native == std::endian::little ? std::uint16_t(hi | lo << 8)
                                                                       : std::uint16_t(hi << 8 | lo);
    }
    return t;
}();

// Six hexadecimal digits of a pixel, in the first six bytes of a word as it lies in memory.
std::uint64_t hexword(Rgb c) {
    const std::uint64_t r = HexPairs[std::size_t(c.r)], g = HexPairs[std::size_t(c.g)], b = HexPairs[std::size_t(c.b)];
    if constexpr (std::endian::native == std::endian::little) return r | g << 16 | b << 32;
    return r << 48 | g << 32 | b << 16;
}

// The four header lines of the colour-image text of an R x C picture.
Text imageheader(std::size_t R, std::size_t C) {
    const std::size_t M = std::max(R, C);
    Text t;
    t += "/picstr " + itext(long(3 * C)) + " string def 1640 640 translate -1137 1136 scale \n";
    t += "90 rotate\n";
    t += itext(long(C)) + " " + itext(long(R)) + " 8[" + itext(long(M)) + " 0 0 " + itext(long(M)) +
         " 0 0] {currentfile picstr readhexstring pop}\n";
    t += "false 3 colorimage\n";
    return t;
}

// Characters of the data lines of an image of that many pixels: six digits a
// pixel, 72 digits (12 pixels) and a line feed to the line.
std::size_t imagedatasize(std::size_t pixels) { return (pixels + 11) / 12 * 73; }

// Writes pixels into the data lines at out, which has room for them
// (imagedatasize) and two characters more: each pixel is stored as a whole
// word, whose last two bytes the next character overwrites.
class HexLines {
public:
    explicit HexLines(char* out) : out_(out) {}
    // Goes on at another place (the next piece), keeping its place in the line.
    void moveto(char* out) { out_ = out; }
    char* at() const { return out_; }
    void pixel(std::uint64_t six) {
        std::memcpy(out_, &six, 8);
        out_ += 6;
        if (++n_ == 12) *out_++ = '\n', n_ = 0;
    }
    void pixels(std::uint64_t six, std::size_t k) {
        while (k--) pixel(six);
    }
    // Fills the last line up with blanks.
    void finish() {
        if (n_ == 0) return;
        std::memset(out_, ' ', 6 * (12 - n_));
        out_ += 6 * (12 - n_);
        *out_++ = '\n';
        n_ = 0;
    }

private:
    char* out_;
    int n_ = 0;
};

// Counts up to this many get a colour table (and never more entries than
// the map has pixels): one logarithm per count instead of one per pixel.
constexpr std::size_t MaxTable = std::size_t{1} << 17;

// The largest value of the map above 1 (1 when there is none; a value that is
// no number counts as 1, as in logscale), and whether every value above 1 is
// a whole number that a colour table of at most `table` entries covers.
double largest(const std::vector<double>& v, std::size_t table, bool& whole) {
    // One pass without branches. Adding and taking away 2^52 rounds a value
    // below 2^52 to a whole number, so a value that comes back changed has a
    // fraction (one above 2^52 is beyond the table anyway). A NaN is never
    // above 1, so it changes neither.
    constexpr double Round = 4503599627370496.0;
    double mx = 1;
    bool fraction = false;
    for (double x : v) {
        mx = x > mx ? x : mx;
        fraction |= (x > 1) & ((x + Round) - Round != x);
    }
    whole = !fraction && mx <= static_cast<double>(table) - 1;
    return mx;
}

// Bytes of the data lines that pixels first..last-1 of the picture take.
std::size_t databytes(std::size_t first, std::size_t last) { return 6 * (last - first) + (last / 12 - first / 12); }

// The map page made in order, piece by piece: its head, the picture's data
// lines a band of rows at a time (first row of the bordered map first, which
// is what psimage gives of the rows reversed), and its tail. The colour scale
// is the logarithm normalised by its largest value over the map, as
// mapcolours makes it.
class MapPageMaker {
public:
    MapPageMaker(MapPicBuffers& b, const Text& PosnTxt, const Num& map, const CurrentRun& run) : map_(map) {
        const char first = PosnTxt.empty() ? ' ' : PosnTxt[0];
        const long POSN = (first == 'R' || first == 'T') ? 1750 : 1200;
        Text NumorT;
        if (first == 'T')
            NumorT = PosnTxt.size() > 2 ? PosnTxt.substr(2) : Text();
        else
            NumorT = numorword(run);
        mapshape(map, R_, C_);
        head_ = "gs " + imageheader(R_ + 4, C_ + 4);
        tail_ = "\ngr \n256 256 0 pC PC \n2700 " + itext(POSN) + " moveto gsRot270 [(" + NumorT +
                ")] [FSl][Fhr][[0 0]]  rShow  gr\n";
        scale(b);
    }

    std::size_t size() const { return head_.size() + imagedatasize((R_ + 4) * (C_ + 4)) + tail_.size(); }

    // The whole page at out, which has room for size() bytes (the two bytes
    // that the last pixel's word store writes past the data land in the tail
    // before it is written).
    void whole(char* out) {
        std::memcpy(out, head_.data(), head_.size());
        HexLines h(out + head_.size());
        rows(h, 0, R_ + 4);
        h.finish();
        std::memcpy(h.at(), tail_.data(), tail_.size());
    }

    // The next piece of the page, made in piece (about Piece bytes); empty once the page is done.
    std::string_view next(Text& piece) {
        if (row_ > R_ + 4) return {};
        const std::size_t BC = C_ + 4, rowbytes = databytes(0, BC) + 1;
        const std::size_t band = std::max<std::size_t>(1, Piece / rowbytes);
        const std::size_t last = std::min(R_ + 4, row_ + band);
        piece.resize(std::max(piece.size(), head_.size() + band * rowbytes + 73 + tail_.size() + 2));
        char* out = piece.data();
        if (row_ == 0) out = std::copy(head_.begin(), head_.end(), out);
        h_.moveto(out);
        rows(h_, row_, last);
        out = h_.at();
        row_ = last;
        if (row_ == R_ + 4) {
            h_.finish();
            out = std::copy(tail_.begin(), tail_.end(), h_.at());
            ++row_;  // done
        }
        return std::string_view(piece.data(), std::size_t(out - piece.data()));
    }

private:
    static constexpr std::size_t Piece = std::size_t{1} << 18;

    // How each count gets its colour: from the table of every whole count up
    // to the largest, or from its own logarithm.
    void scale(MapPicBuffers& b) {
        const std::size_t n = R_ * C_;
        bool whole;
        const double top = largest(map_.v, std::min(MaxTable, std::max<std::size_t>(n, 2)), whole);
        mx_ = logscale(top);
        if (whole) {
            // The logarithm grows with the count, so the largest count has the
            // largest logarithm; should a rounding say otherwise, the table is not used.
            const std::size_t entries = static_cast<std::size_t>(top) + 1;
            b.colours.resize(entries);
            double maxlog = 0;
            for (std::size_t k = 0; k < entries; ++k) {
                const double l = logscale(static_cast<double>(k));
                maxlog = std::max(maxlog, l);
                b.colours[k] = hexword(scalecolour(normal(l)));
            }
            if (maxlog == mx_) {
                table_ = b.colours.data();
                return;
            }
        }
        // Any other values: the largest logarithm over the map first, since
        // the page goes out as it is made.
        double maxlog = 0;
        for (double v : map_.v) maxlog = std::max(maxlog, logscale(v));
        mx_ = std::max(mx_, maxlog);
    }

    double normal(double l) const { return mx_ > 0 ? l / mx_ : l; }

    // Rows first..last-1 of the bordered picture.
    void rows(HexLines& h, std::size_t first, std::size_t last) const {
        if (table_) {
            const std::uint64_t* table = table_;
            band(h, first, last, [table](double v) { return table[v > 1 ? static_cast<std::size_t>(v) : 0]; });
        } else {
            band(h, first, last, [this](double v) { return hexword(scalecolour(normal(logscale(v)))); });
        }
    }

    template <class Colour>
    void band(HexLines& into, std::size_t first, std::size_t last, Colour colour) const {
        const std::uint64_t border = hexword(scalecolour(Border));
        const std::size_t BC = C_ + 4;
        // A copy of the writer's place of its own: the page's bytes could
        // alias a writer that is reached by reference, which would keep its
        // place in memory through every store.
        HexLines h = into;
        for (std::size_t i = first; i < last; ++i) {
            if (i < 2 || i >= R_ + 2) {
                h.pixels(border, BC);
                continue;
            }
            h.pixels(border, 2);
            const double* row = map_.v.data() + (i - 2) * C_;
            for (std::size_t j = 0; j < C_; ++j) h.pixel(colour(row[j]));
            h.pixels(border, 2);
        }
        into = h;
    }

    const Num& map_;
    std::size_t R_ = 0, C_ = 0;
    Text head_, tail_;
    double mx_ = 0;
    const std::uint64_t* table_ = nullptr;  // the colours of the counts, when they fit one
    std::size_t row_ = 0;                   // the next row to make; past the last: done
    HexLines h_{nullptr};
};
}  // namespace

Num mapcolours(const Num& map) {
    std::size_t R, C;
    mapshape(map, R, C);
    std::vector<double> m(R * C);
    double mx = 0;
    for (std::size_t k = 0; k < R * C; ++k) {
        m[k] = logscale(map.v[k]);
        mx = std::max(mx, m[k]);
    }
    // Nothing above 1 leaves nothing to normalise by: the picture stays black.
    if (mx > 0)
        for (double& x : m) x /= mx;

    const std::size_t BR = R + 4, BC = C + 4;
    Num rgb;
    rgb.type = Elt::Int;
    rgb.shape = {BR, BC, 3};
    rgb.v.assign(BR * BC * 3, 0);
    for (std::size_t i = 0; i < BR; ++i)
        for (std::size_t j = 0; j < BC; ++j) {
            const bool inside = i >= 2 && i < R + 2 && j >= 2 && j < C + 2;
            const Rgb c = scalecolour(inside ? m[(i - 2) * C + (j - 2)] : Border);
            double* px = &rgb.v[(i * BC + j) * 3];
            px[0] = c.r, px[1] = c.g, px[2] = c.b;
        }
    return rgb;
}

Text psimage(const Num& MapRGB) {
    const std::size_t R = MapRGB.shape.size() == 3 ? MapRGB.shape[0] : 0;
    const std::size_t C = MapRGB.shape.size() == 3 ? MapRGB.shape[1] : 0;
    Text t = imageheader(R, C);
    const std::size_t start = t.size();
    t.resize(start + imagedatasize(R * C) + 2);
    HexLines h(t.data() + start);
    auto byte = [](double x) { return static_cast<int>(std::clamp(x, 0.0, 255.0)); };
    for (std::size_t i = R; i-- > 0;)  // last row first
        for (std::size_t j = 0; j < C; ++j) {
            const double* px = &MapRGB.v[(i * C + j) * 3];
            h.pixel(hexword({byte(px[0]), byte(px[1]), byte(px[2])}));
        }
    h.finish();
    t.resize(t.size() - 2);
    return t;
}

const Text& mappage(MapPicBuffers& b, const Text& PosnTxt, const Num& map, const CurrentRun& run) {
    MapPageMaker page(b, PosnTxt, map, run);
    // Resizing to the size of the last page of the same shape writes nothing.
    b.page.resize(page.size());
    page.whole(b.page.data());
    return b.page;
}

Text mappage(const Text& PosnTxt, const Num& map, const CurrentRun& run) {
    MapPicBuffers b;
    return mappage(b, PosnTxt, map, run);
}

int putmappage(MapPicBuffers& b, const Text& name, const Text& PosnTxt, const Num& map, const CurrentRun& run,
               const World& env) {
    MapPageMaker page(b, PosnTxt, map, run);
    return env.putpieces(name, [&] { return page.next(b.piece); });
}

void showmap(XvState& xv, MapPicBuffers& b, int V, const CurrentRun& run, const Text& PosnTxt, const Num& map,
             const World& env) {
    if (V != 0 && !map.empty()) {
        double mx = *std::max_element(map.v.begin(), map.v.end());
        vshow(V, Num::scalar(mx, Elt::Int));
    }
    double owed = xvowed(xv, env.clock());
    if (owed > 0) env.sleep(owed);
    xv.DelayXV = 0;

    const auto fault = makepage(env, Viewer::Map, [&]() -> std::optional<Text> {
        // Made as it is written, so that a large map's page is never held whole.
        if (const int err = putmappage(b, pagerow(Viewer::Map).page, PosnTxt, map, run, env))
            return Text(std::strerror(err));
        return std::nullopt;
    });
    xv.TimeMarkXV = env.clock();
    if (pagedrawn(xv, Viewer::Map, run, fault)) startxv(xv, V, Viewer::Map, env);
    xv.DelayXV += 5;
}

void showmap(XvState& xv, int V, const CurrentRun& run, const Text& PosnTxt, const Num& map, const World& env) {
    MapPicBuffers b;
    showmap(xv, b, V, run, PosnTxt, map, env);
}

}  // namespace kx
