// The map picture page.
#include "pages/mappic.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "util/numtext.h"
#include "util/sys.h"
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

unsigned char byteof(double value) { return static_cast<unsigned char>(std::floor(0.5 + 255 * value)); }

}  // namespace

Num mapcolours(const Num& map) {
    std::size_t R, C;
    mapshape(map, R, C);
    // Logarithmic scale: values up to 1 (negative ones too) give 0.
    std::vector<double> m(R * C);
    double mx = 0;
    for (std::size_t k = 0; k < R * C; ++k) {
        m[k] = std::log(std::max(1.0, map.v[k]));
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
            bool inside = i >= 2 && i < R + 2 && j >= 2 && j < C + 2;
            double x = inside ? m[(i - 2) * C + (j - 2)] : 0.75;
            double red = std::max(0.0, 4 * x - 3);
            double green = std::min(1.0, std::max(0.0, 2 * x - 0.5));
            double blue = std::min(1.0, 2 * x);
            double* px = &rgb.v[(i * BC + j) * 3];
            px[0] = byteof(red);
            px[1] = byteof(green);
            px[2] = byteof(blue);
        }
    return rgb;
}

Text psimage(const Num& MapRGB) {
    const std::size_t R = MapRGB.shape.size() == 3 ? MapRGB.shape[0] : 0;
    const std::size_t C = MapRGB.shape.size() == 3 ? MapRGB.shape[1] : 0;
    const std::size_t M = std::max(R, C);
    Text t;
    t += "/picstr " + itext(3 * C) + " string def 1640 640 translate -1137 1136 scale \n";
    t += "90 rotate\n";
    t += itext(C) + " " + itext(R) + " 8[" + itext(M) + " 0 0 " + itext(M) +
         " 0 0] {currentfile picstr readhexstring pop}\n";
    t += "false 3 colorimage\n";

    // Two hexadecimal digits per byte, 72 digits to the line; the last line
    // filled up with blanks.
    static const char hex[] = "0123456789abcdef";
    const std::size_t digits = 6 * R * C, nlines = (digits + 71) / 72;
    const std::size_t start = t.size();
    t.resize(start + nlines * 73, ' ');
    char* out = t.data() + start;
    std::size_t col = 0;
    for (std::size_t i = R; i-- > 0;)  // last row first
        for (const double* px = &MapRGB.v[i * C * 3], *end = px + C * 3; px != end; ++px) {
            const int b = static_cast<int>(std::clamp(*px, 0.0, 255.0));
            *out++ = hex[b >> 4];
            *out++ = hex[b & 15];
            if ((col += 2) == 72) *out++ = '\n', col = 0;
        }
    if (col != 0) t.back() = '\n';
    return t;
}

Text mappage(const Text& PosnTxt, const Num& map, const CurrentRun& run) {
    const char first = PosnTxt.empty() ? ' ' : PosnTxt[0];
    const long POSN = (first == 'R' || first == 'T') ? 1750 : 1200;

    Text NumorT;
    if (first == 'T')
        NumorT = PosnTxt.size() > 2 ? PosnTxt.substr(2) : Text();
    else if (run.Numor)
        NumorT = noblanks(format(Num::scalar(static_cast<double>(*run.Numor), Elt::Int)));
    else
        std::cerr << "undefined value (Numor) used\n";

    // The picture's rows go to psimage reversed: it takes them last row first,
    // so the image data run from the top border row down.
    Num rgb = mapcolours(map);
    Num rev = rgb;
    const std::size_t BR = rgb.shape[0], row = rgb.shape[1] * 3;
    for (std::size_t i = 0; i < BR; ++i)
        std::copy_n(rgb.v.begin() + (BR - 1 - i) * row, row, rev.v.begin() + i * row);

    Text page = "gs " + psimage(rev) + "\n";
    page += "gr \n";
    page += "256 256 0 pC PC \n";
    page += "2700 " + itext(POSN) + " moveto gsRot270 [(" + NumorT + ")] [FSl][Fhr][[0 0]]  rShow  gr\n";
    return page;
}

void showmap(XvState& xv, int V, const CurrentRun& run, const Text& PosnTxt, const Num& map,
             const XvEnv& env) {
    if (V != 0 && !map.empty()) {
        double mx = *std::max_element(map.v.begin(), map.v.end());
        vshow(V, Num::scalar(mx, Elt::Int));
    }
    Text page = mappage(PosnTxt, map, run);

    double owed = xvowed(xv, env.clock());
    if (owed > 0) env.sleep(owed);
    xv.DelayXV = 0;

    writefile("runmap.qtf", page);
    env.shell("qtf2ps runmap.qtf > runmap.ps");
    xv.TimeMarkXV = env.clock();
    startxv(xv, V, Viewer::Map, env);
    xv.DelayXV += 5;
}

}  // namespace kx
