// Pictures for the page tests: PostScript rendered by Ghostscript, or a window
// of the X display taken by ImageMagick's import, read back as RGB pixels; and
// the text that a page draws.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/processes.h"

namespace kxtest {

struct Picture {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb;

    bool empty() const { return w == 0 || h == 0; }
    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * w + x) * 3]; }
    bool is(int x, int y, int r, int g, int b, int tol = 40) const {
        const std::uint8_t* p = at(x, y);
        return std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
    }
    // Bounding box (x0, y0, x1, y1 inclusive) of the pixels near colour (r, g, b),
    // searched within the box given on entry (all of the picture when x1 < 0); false when none.
    bool box(int r, int g, int b, int& x0, int& y0, int& x1, int& y1, int tol = 40) const {
        const int ax = x1 < 0 ? 0 : x0, ay = x1 < 0 ? 0 : y0;
        const int bx = x1 < 0 ? w - 1 : x1, by = x1 < 0 ? h - 1 : y1;
        x0 = w, y0 = h, x1 = -1, y1 = -1;
        for (int y = ay; y <= by; ++y)
            for (int x = ax; x <= bx; ++x)
                if (is(x, y, r, g, b, tol)) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x);
                    y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        return x1 >= 0;
    }
    long count(int r, int g, int b, int tol = 40) const {
        long n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) n += is(x, y, r, g, b, tol);
        return n;
    }
};

// A binary PPM (P6, maxval 255) to pixels; an empty picture when it is not one.
inline Picture readppm(const std::string& data) {
    Picture p;
    std::istringstream in(data);
    std::string magic;
    int maxval = 0;
    in >> magic;
    auto skip = [&] {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string c;
            std::getline(in, c);
            in >> std::ws;
        }
    };
    skip(); in >> p.w; skip(); in >> p.h; skip(); in >> maxval;
    if (magic != "P6" || maxval != 255 || p.w <= 0 || p.h <= 0) return {};
    in.get();
    p.rgb.resize(static_cast<std::size_t>(p.w) * p.h * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
    if (in.gcount() != static_cast<std::streamsize>(p.rgb.size())) return {};
    return p;
}

// The first page of a PostScript file at the given resolution.
inline Picture renderps(const std::string& file, int dpi = 36) {
    return readppm(kx::pipe("gs -q -dSAFER -dBATCH -dNOPAUSE -sstdout=%stderr -sDEVICE=ppmraw -r" +
                            std::to_string(dpi) + " -dLastPage=1 -sOutputFile=- " + file + " 2>/dev/null", ""));
}

// The text that a PostScript file draws, as Ghostscript extracts it.
inline std::string pstext(const std::string& file) {
    return kx::pipe("gs -q -dSAFER -dBATCH -dNOPAUSE -sstdout=%stderr -sDEVICE=txtwrite -sOutputFile=- " + file +
                    " 2>/dev/null", "");
}

// The text of the glyphs that a PostScript file draws: Ghostscript writes it
// as PDF and pdftotext reads the letters back from the glyphs' names, so a
// character that the font draws as nothing is missing (Ghostscript's own text
// extraction reports the character codes, drawn or not).
inline std::string drawntext(const std::string& file) {
    return kx::pipe("ps2pdf " + file + " " + file + ".pdf 2>/dev/null && pdftotext -enc UTF-8 " + file +
                        ".pdf - 2>/dev/null",
                    "");
}

}  // namespace kxtest
