// The raw run-file reader: blocks by their letter lines, header values at fixed
// positions, the count map. A file that does not hold what the reader needs is
// reported and skipped; nothing of the current run changes but RunText and an
// empty RunMap.
#include <cmath>
#include <cstring>
#include <iostream>

#include "runfile/parampage.h"
#include "runfile/reader.h"
#include "runfile/runfile.h"
#include "util/numtext.h"
#include "util/report.h"
#include "util/sys.h"
#include "util/text.h"

namespace kx {

namespace {

// Map shapes beyond these are no detector: refused before anything is allocated.
constexpr double MaxSide = 8192;
constexpr double MaxPixels = 16777216;
constexpr double MaxCount = 2147483647;  // counts are 32-bit integers

struct Lines {
    const Text& text;
    std::vector<std::size_t> lf;  // positions of the line feeds

    explicit Lines(const Text& t) : text(t) {
        for (const char* p = t.data(); (p = static_cast<const char*>(
                                            std::memchr(p, '\n', t.data() + t.size() - p)));
             ++p)
            lf.push_back(std::size_t(p - t.data()));
    }
    long count() const { return long(lf.size()); }
    std::size_t start(long k) const { return k == 1 ? 0 : lf[std::size_t(k) - 2] + 1; }
    // Line k (from 1) without its line feed; k must exist.
    Text line(long k) const { return text.substr(start(k), lf[std::size_t(k) - 1] - start(k)); }
    // Lines a..b with their line feeds.
    Text span(long a, long b) const {
        if (a > b) return "";
        return text.substr(start(a), lf[std::size_t(b) - 1] + 1 - start(a));
    }
};

// Why a run was skipped: the line it concerns and what is wrong there.
struct Corrupt {
    long line;
    Text what;
};

void report(const Corrupt& c) {
    std::cout << "... data file possibly corrupt or unknown format :\n"
              << "... line " << format(Num::scalar(double(c.line), Elt::Int)) << ' ' << c.what
              << "\n";
}

Text num(double x) { return numberword(x, Elt::Real); }

struct Block {
    char kind = 0;
    long line = 0;  // its header line
    Text data;      // the data lines (A block: the value)
    Num nums;       // F and I blocks: the numbers, one row per data line
};

bool headerline(const Text& h) {
    if (h.empty() || !std::strchr("RSFIA", h[0])) return false;
    return h.find_first_not_of(h[0]) == Text::npos;
}

// The block whose header line is line Pline; Pline moves past it.
Block readblock(const Lines& L, long& Pline) {
    Block b;
    b.line = Pline;
    Text h = Pline <= L.count() ? L.line(Pline) : Text();
    if (!headerline(h)) throw Corrupt{Pline, "does not appear to be a header line."};
    b.kind = h[0];
    if (b.kind == 'R' || b.kind == 'S') {
        Pline += 2;
        return b;
    }
    if (Pline + 1 > L.count()) throw Corrupt{Pline, "is a block header without its count line."};
    Num c = execute(L.line(Pline + 1));
    if (c.empty()) throw Corrupt{Pline + 1, "holds no count of the block's values."};
    double count = std::floor(c.v[0]);
    double extra = c.size() > 1 ? std::floor(c.v[1]) : 0;
    if (!std::isfinite(count) || !std::isfinite(extra) || count < 0 || extra < 0)
        throw Corrupt{Pline + 1, "holds a count that is not usable: " + num(c.v[0]) +
                                     (c.size() > 1 ? " " + num(c.v[1]) : Text())};
    double k = b.kind == 'F' ? 5 : b.kind == 'I' ? 10 : 80;
    double N = std::ceil(count / k);
    // A block that runs past the end is a file still being written (or cut short).
    if (double(Pline) + 1 + extra + N > double(L.count()))
        throw Corrupt{Pline, "starts a block of " + num(2 + extra + N) +
                                 " lines that goes beyond the end of the file (line " +
                                 num(double(L.count())) + ")."};
    long first = Pline + 2 + long(extra), last = Pline + 1 + long(extra) + long(N);
    b.data = L.span(first, last);
    if (b.kind != 'A') {
        Text t = b.data;
        for (char& ch : t) {
            if (ch == '+') ch = '0';
            else if (ch == '-') ch = '_';
        }
        b.nums = txtnum(t);
    }
    Pline = last + 1;
    return b;
}

// Item n (from 1) of a counted block of k values to a line; false when the
// block does not reach it.
bool item(const Block& b, std::size_t n, std::size_t k, double& x) {
    std::size_t row = (n + k - 1) / k, col = n - k * (row - 1);
    if (!b.nums.isMatrix() || row > b.nums.rows() || col > b.nums.cols()) return false;
    x = b.nums.at(row - 1, col - 1);
    return true;
}

void neednumbers(const Block& b, int which) {
    if (b.kind != 'F' && b.kind != 'I')
        throw Corrupt{b.line, "starts block " + std::to_string(which) + " of kind " +
                                  Text(1, b.kind) + " where numbers are expected."};
}

// The count map: every number after the count line of the block at Pline.
Num readmap(const Lines& L, long Pline, std::size_t R, std::size_t C) {
    Text t;
    if (L.count() >= Pline + 1) t = L.text.substr(L.lf[std::size_t(Pline)] + 1);
    for (char& c : t)
        if (c == '\n') c = ' ';
    Num a = charnum(t);
    std::size_t n = a.size();
    if (n == 0) throw Corrupt{Pline, "starts a count map that holds no number."};
    // The map's count line tells a complete file from one still being written.
    if (Pline + 1 <= L.count()) {
        Num c = execute(L.line(Pline + 1));
        if (!c.empty() && c.v[0] > double(n) && c.v[0] <= MaxPixels)
            throw Corrupt{Pline, "starts a count map of " + num(std::floor(c.v[0])) +
                                     " numbers that holds only " + num(double(n)) +
                                     ": the file is incomplete."};
    }
    std::vector<double> m(R * C);
    for (std::size_t i = 0; i < R * C; ++i) {
        double x = std::floor(a.v[i % n]);
        if (!(std::fabs(x) <= MaxCount))
            throw Corrupt{Pline, "starts a count map with a count too large to hold: " +
                                     num(a.v[i % n]) + "."};
        m[i] = x;
    }
    return Num::matrix(R, C, std::move(m), Elt::Int);
}

RunHeader header(const Text& title, const Block& param) {
    // The title block as 6 rows of 81 characters, its text used again when shorter.
    auto field = [&](std::size_t row, std::size_t col, std::size_t width) {
        Text f(width, ' ');
        if (!title.empty())
            for (std::size_t j = 0; j < width; ++j) f[j] = title[(row * 81 + col + j) % title.size()];
        return dropend(' ', f);
    };
    auto p = [&](std::size_t n) {
        double x = 0;
        if (!item(param, n, 5, x))
            throw Corrupt{param.line, "starts a real block that holds fewer than 66 values."};
        if (!std::isfinite(x))
            throw Corrupt{param.line, "starts a real block whose item " + std::to_string(n) +
                                          " is too large to read."};
        return x;
    };
    RunHeader h;
    h.User = field(0, 0, 10);
    h.Date = field(1, 0, 10);
    h.Experiment = field(0, 10, 39);
    h.Sample = field(0, 60, 20);
    h.Cha = p(66);
    h.BeamStop = {p(17), p(16)};
    h.TransScat = 50 > std::max(std::fabs(h.BeamStop[0]), std::fabs(h.BeamStop[1]))
                      ? "Scattering" : "Transmission";
    h.Lambda = p(53);
    h.Det = p(19);
    h.Dtr = p(62);
    h.Col = p(58);
    h.Atten = p(59) * p(60);
    h.MonCounts = p(5) / 1000;
    h.TotalCounts = p(4);
    h.RunTime = p(1) / 100;
    if (!std::isfinite(h.Atten))
        throw Corrupt{param.line, "starts a real block whose attenuator is too large to read."};
    h.CountRate = h.RunTime != 0 ? h.TotalCounts / h.RunTime : 0;
    return h;
}

}  // namespace

bool parserun(const Text& RunText, RunHeader& h, Num& map, long& Pline) {
    Lines L(RunText);
    Pline = 1;
    try {
        readblock(L, Pline);
        readblock(L, Pline);
        Block ints = readblock(L, Pline);
        neednumbers(ints, 3);
        Block title = readblock(L, Pline);
        Block param = readblock(L, Pline);
        neednumbers(param, 5);
        Block more = readblock(L, Pline);
        neednumbers(more, 6);
        readblock(L, Pline);

        double R = 0, C = 0;
        if (!item(ints, 6, 10, R) || !item(ints, 47, 10, C))
            throw Corrupt{ints.line, "starts an integer block without the map shape (items 6 and 47)."};
        R = std::floor(R);
        C = std::floor(C);
        if (!(R >= 1 && C >= 1 && R <= MaxSide && C <= MaxSide && R * C <= MaxPixels))
            throw Corrupt{ints.line, "starts an integer block with a map shape of " + num(R) +
                                         " x " + num(C) + " that no detector has."};
        RunHeader hh = header(title.data, param);
        map = readmap(L, Pline, std::size_t(R), std::size_t(C));
        h = std::move(hh);
    } catch (const Corrupt& c) {
        report(c);
        return false;
    }
    return true;
}

void readnumor(CurrentRun& run, int V, const Text& dir) {
    run.RunMap = Num::emptyvec();
    if (!run.Numor) {
        unset("Numor");
        return;
    }
    long numor = *run.Numor;
    if (!numorvalid(double(numor))) {
        std::cout << " ... readnumor: run number " << numor
                  << " is outside 0 to 999999: not read\n";
        return;
    }
    Text NumorT = numortext(numor);
    Text path = dir;
    if (path.empty() || path.back() != '/') path += "/";
    run.RunText = readfile(path + NumorT);
    vshow(V, "Numor " + NumorT + " found " +
                 numberword(double(run.RunText.size()), Elt::Int) + " bytes");
    if (run.RunText.empty()) return;

    RunHeader h;
    Num map;
    if (!parserun(run.RunText, h, map, run.Pline)) return;
    if (h.RunTime == 0)
        std::cout << " ... readnumor: numor " << NumorT
                  << ": counting time 0, count rate taken as 0\n";
    run.RunMap = std::move(map);
    run.Header = h;
    fillparam(numor, h);
}

}  // namespace kx
