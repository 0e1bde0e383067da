// The raw run-file reader: blocks by their letter lines, header values at fixed
// positions, the count map, parsed as the file's pieces are read (or over a
// text in memory). A file that does not hold what the reader needs is
// reported and skipped; nothing of the current run changes but an empty RunMap.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <iostream>
#include <memory>

#include "world/world.h"
#include "runfile/parampage.h"
#include "runfile/reader.h"
#include "runfile/runfile.h"
#include "util/numtext.h"
#include "util/report.h"
#include "util/text.h"

namespace kx {

namespace {

// Counts are 32-bit signed integers.
constexpr double MinCount = -2147483648.0, MaxCount = 2147483647;

// The file could not be read on (a read failed, or it grew past the bound).
struct Unreadable {
    Text why;
};

// The bytes of a run file as the parser walks them, forward only: a text in
// memory, all there at once, or a window over a file read in pieces, which
// forgets what the parser has passed (so a file is never held whole). The byte
// after the window is always a zero.
class Bytes {
public:
    // Over a text, whose terminating zero ends the window.
    explicit Bytes(const Text& whole) : view_(whole), ended_(true) {}
    // Over a file read in pieces, in storage kept from run to run.
    Bytes(PieceReader& in, std::size_t piece, RunWindow& store) : in_(&in), piece_(piece), store_(&store) {}

    const char* data() const { return view_.data(); }  // the byte at base()
    std::size_t base() const { return base_; }
    std::size_t end() const { return base_ + view_.size(); }
    bool ended() const { return ended_; }  // nothing follows end()
    // What the window may still grow to: exact once ended, else the bound of
    // what a file read here may hold.
    std::size_t most() const { return ended_ ? end() : std::max(end(), MaxFileBytes); }
    // What the whole text likely holds: exact once ended, else the file's size when opened.
    std::size_t likely() const { return ended_ ? end() : std::max(end(), in_->size); }
    // The line feeds before position q (which must be in the window).
    long linefeeds(std::size_t q) const {
        return dropped_ + long(std::count(view_.data(), view_.data() + (q - base_), '\n'));
    }

    // Forgets the bytes before position keep (at least base()) and reads the
    // next piece after end(); false when the file has ended.
    bool more(std::size_t keep) {
        if (ended_) return false;
        const std::size_t k = keep - base_, kept = view_.size() - k;
        dropped_ += long(std::count(view_.data(), view_.data() + k, '\n'));
        RunWindow& w = *store_;
        if (k > 0) std::memmove(w.data(), view_.data() + k, kept);
        // The window is sized from the file: room for what the rest of it
        // holds by its size when opened, and one byte more to find its end
        // (a small file gets a small window); past that size (a file that
        // grows while read) the room doubles from one byte. Up to two pieces
        // at first; a window that the parser must keep whole (a long block or
        // token) grows by doubling once it is half full, so its bytes are
        // moved a bounded number of times. The storage stays for the next
        // run: no run allocates it afresh.
        const std::size_t total = likely(), left = total > end() ? total - end() : 0;
        const std::size_t rest = left > 0 ? left + 1 : probe_;  // what the file still needs
        const std::size_t need = kept + std::min(piece_, rest), most = kept + rest;
        const std::size_t cap = w.empty() ? 0 : w.size() - 1;
        if (cap < need || (kept > cap / 2 && cap < most))
            w.resize(std::min(std::max({need, 2 * cap, 2 * piece_}), most) + 1);
        base_ = keep;
        Text why;
        const long n = in_->read(w.data() + kept, w.size() - 1 - kept, why);
        if (n < 0) throw Unreadable{why};
        if (n > 0 && left == 0) probe_ = std::min(piece_, 2 * probe_);
        view_ = std::string_view(w.data(), kept + std::size_t(n));
        w[view_.size()] = 0;  // ends the window as a text's terminating zero does
        if (n == 0) ended_ = true;
        return n > 0;
    }
    // The line feeds of the whole text; reads (and forgets) all of the rest.
    long alllinefeeds() {
        while (more(end())) {
        }
        return linefeeds(end());
    }

private:
    std::string_view view_;
    bool ended_ = false;
    PieceReader* in_ = nullptr;
    std::size_t piece_ = 0;
    RunWindow* store_ = nullptr;
    std::size_t base_ = 0;  // the position of view_'s first byte
    long dropped_ = 0;      // line feeds in the bytes forgotten
    std::size_t probe_ = 1;  // room asked for past the file's size when opened
};

// The lines of a run file, walked forward only (the blocks come in order).
// Line k runs from the character after the (k-1)-th line feed up to the k-th;
// characters after the last line feed belong to no line. Positions count
// from the start of the text.
class Lines {
public:
    explicit Lines(Bytes& b) : b_(b) {}

    // Moves to the start of line n (n at least the current line): the lines
    // before it must end in their line feeds. False when the text has not that many.
    bool advance(long n) {
        while (k < n) {
            const std::size_t e = lf(p);
            if (e == npos) return false;
            p = e + 1;
            ++k;
        }
        return true;
    }
    // Moves to line n; false when the text holds no line n.
    bool seek(long n) { return advance(n) && lf(p) != npos; }
    // The current line without its line feed (it must exist); good until the
    // lines move on.
    std::string_view line() { return view(p, lf(p)); }
    // Where the current line starts.
    std::size_t start() const { return p; }
    // The end of the current line, its line feed included (it must exist).
    std::size_t end() { return lf(p) + 1; }
    // At most the bytes from the current line to the end of the text.
    std::size_t left() const { return b_.most() - p; }
    // The number of lines of the whole text (for messages; the walk ends).
    long count() { return b_.alllinefeeds(); }
    // The line (from 1) that holds position q, which is in the window.
    long lineat(std::size_t q) const { return 1 + b_.linefeeds(q); }
    // The bytes from..to, which are in the window.
    std::string_view view(std::size_t from, std::size_t to) const {
        return std::string_view(b_.data() + (from - b_.base()), to - from);
    }
    // Bytes from position q on stay in the window until unpinned.
    void pin(std::size_t q) { pinned = q; }
    void unpin() { pinned = npos; }
    Bytes& bytes() { return b_; }

private:
    static constexpr std::size_t npos = std::string_view::npos;
    // The first line feed at or after position q, reading on as needed.
    std::size_t lf(std::size_t q) {
        for (;;) {
            if (q < b_.end()) {
                const char* at = b_.data() + (q - b_.base());
                if (const void* f = std::memchr(at, '\n', b_.end() - q))
                    return q + std::size_t(static_cast<const char*>(f) - at);
            }
            q = b_.end();
            if (!b_.more(std::min(p, pinned))) return npos;
        }
    }

    Bytes& b_;
    long k = 1;         // the current line
    std::size_t p = 0;  // where it starts
    std::size_t pinned = npos;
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

// A map of no pixels whose storage stays for the next run.
void emptymap(Num& map) {
    map.v.clear();
    map.shape = {0};
    map.type = Elt::Int;
}

struct Block {
    char kind = 0;
    long line = 0;  // its header line
    Text data;      // the data lines (A block: the value)
    Num nums;       // F and I blocks: the numbers, one row per data line
};

bool headerline(std::string_view h) {
    if (h.empty() || !std::strchr("RSFIA", h[0])) return false;
    return h.find_first_not_of(h[0]) == std::string_view::npos;
}

// What is wrong with a line that should be a header line.
Text notheader(Lines& L, long Pline) {
    Text what = "does not appear to be a header line.";
    if (L.seek(Pline) && !L.line().empty() && L.line().back() == '\r')
        what.back() = ':', what += " it ends in a carriage return (CRLF line ends, where a line feed alone ends a line).";
    return what;
}

// The block whose header line is line Pline; Pline moves past it.
Block readblock(Lines& L, long& Pline) {
    Block b;
    b.line = Pline;
    if (!L.seek(Pline) || !headerline(L.line())) throw Corrupt{Pline, notheader(L, Pline)};
    b.kind = L.line()[0];
    if (b.kind == 'R' || b.kind == 'S') {
        Pline += 2;
        return b;
    }
    if (!L.seek(Pline + 1)) throw Corrupt{Pline, "is a block header without its count line."};
    Num c = execute(Text(L.line()));
    if (c.empty()) throw Corrupt{Pline + 1, "holds no count of the block's values."};
    double count = std::floor(c.v[0]);
    double extra = c.size() > 1 ? std::floor(c.v[1]) : 0;
    if (!std::isfinite(count) || !std::isfinite(extra) || count < 0 || extra < 0)
        throw Corrupt{Pline + 1, "holds a count that is not usable: " + num(c.v[0]) +
                                     (c.size() > 1 ? " " + num(c.v[1]) : Text())};
    double k = b.kind == 'F' ? 5 : b.kind == 'I' ? 10 : 80;
    double N = std::ceil(count / k);
    // A block that runs past the end is a file still being written (or cut short).
    // Every line takes at least its line feed, so a block of more lines than
    // bytes are left cannot fit, whatever its count.
    auto beyond = [&] {
        return Corrupt{Pline, "starts a block of " + num(2 + extra + N) +
                                  " lines that goes beyond the end of the file (line " +
                                  num(double(L.count())) + ")."};
    };
    if (extra + N > double(L.left())) throw beyond();
    long first = Pline + 2 + long(extra), last = Pline + 1 + long(extra) + long(N);
    // Past the count and extra lines to the first data line (after the last
    // line's line feed when there are none).
    if (!L.advance(first)) throw beyond();
    if (N > 0) {
        const std::size_t from = L.start();
        L.pin(from);
        if (!L.seek(last)) throw beyond();
        const std::string_view data = L.view(from, L.end());
        if (b.kind == 'A') {
            b.data = Text(data);
        } else {
            Text t(data);
            for (char& ch : t) {
                if (ch == '+') ch = '0';
                else if (ch == '-') ch = '_';
            }
            b.nums = txtnum(t);
        }
        L.unpin();
    } else if (b.kind != 'A') {
        b.nums = txtnum(Text());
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

// A number token of the count map read as execute reads it: its value, and
// how many of its characters the number takes (0: none).
std::size_t mapnumber(std::string_view tok, double& value) {
    const char* s = tok.data();
    const std::size_t n = tok.size();
    // Plain counts are read by plaincounts: an integer comes here only when
    // that refused it (out of a count's range, or characters after it such as
    // 12x or a carriage return). Of up to 18 digits it is exact in 64 bits and
    // converted to double with the same rounding as strtod, without the
    // general number reader.
    std::size_t q = n > 0 && (s[0] == '-' || s[0] == '_');
    const std::size_t d0 = q;
    std::int64_t v = 0;
    while (q < n && q - d0 < 18 && s[q] >= '0' && s[q] <= '9') v = v * 10 + (s[q++] - '0');
    if (q > d0 && (q == n || (s[q] != '.' && s[q] != 'e' && s[q] != 'E' && (s[q] < '0' || s[q] > '9')))) {
        value = d0 > 0 ? -double(v) : double(v);
        return q;
    }
    bool real = false;
    return numbertoken(tok, value, real);
}

// Plain counts read from s[p] on into out[k] to out[room - 1] while they come:
// a sign ('-' or '_') or none, the digits of a count from MinCount to
// MaxCount, a blank or line feed (or the end n) after them. Stops, with p at
// its start, at the first token of another kind (read by the caller as
// execute reads it), and when p reaches n or k reaches room. A function of
// its own so that its few values stay in registers: nearly all of a map's
// time is spent here.
[[gnu::noinline]] void plaincounts(const char* s, std::size_t& pp, std::size_t n, double* out, std::size_t& kk,
                                  std::size_t room) {
    // Blanks between counts: space, line feed, tab; a count ends at a space or a line feed.
    static constexpr auto kind = [] {
        std::array<unsigned char, 256> t{};
        t[' '] = t['\n'] = 3;
        t['\t'] = 1;
        return t;
    }();
    auto blank = [](char c) { return kind[static_cast<unsigned char>(c)] & 1; };
    std::size_t p = pp, k = kk;
    while (k < room) {
        while (blank(s[p])) ++p;
        if (p >= n) break;
        // A sign is rare: it is passed over apart, off the common count's path.
        bool neg = false;
        std::size_t d0 = p;
        if (s[p] == '-' || s[p] == '_') [[unlikely]] {
            neg = true;
            ++d0;
        }
        std::uint32_t v = 0;
        const auto [end, fault] = std::from_chars(s + d0, s + n, v);
        const std::size_t q = std::size_t(end - s);
        if (fault != std::errc() || !((kind[static_cast<unsigned char>(s[q])] & 2) || q == n) ||
            v > std::uint32_t(MaxCount) + std::uint32_t(neg))
            break;
        out[k++] = neg ? -double(v) : double(v);
        p = q;
    }
    pp = p;
    kk = k;
}

// The count map: the first R x C numbers after the count line of the block
// at Pline, line feeds counting as blanks, read where they lie (in the text,
// or piece by piece in the file's window). Fewer numbers than the shape asks
// for is a file still being written; the count line itself is not read
// (writers use it for other things). Numbers after the R x C-th are not used.
void readmap(Lines& L, long Pline, std::size_t R, std::size_t C, std::vector<double>& m) {
    const std::size_t want = R * C;
    Bytes& B = L.bytes();
    const bool none = !L.advance(Pline + 2);
    std::size_t pos = none ? B.end() : L.start();  // where reading goes on
    // Room for what the shape announces, but never more than the text is
    // likely to hold (a number and its separator take two bytes at least);
    // storage of the same size, kept from the last map, is written over as it is.
    const std::size_t room0 = std::min(want, (B.likely() - pos) / 2 + 1);
    if (m.size() != room0) m.resize(room0);
    double* out = m.data();
    std::size_t k = 0, room = m.size();
    std::size_t checked = pos;  // bytes before this hold no separator after pos
    while (!none && k < want) {
        // The window ends in a byte that is no digit and no separator (the
        // text's terminating zero), so the scans below need no bound of their own.
        const char* s = B.data();
        const std::size_t base = B.base();
        std::size_t p = pos - base;
        // Tokens are read up to the window's last separator; one cut by the
        // end of a piece waits for the next piece.
        std::size_t n = B.end() - base;
        if (!B.ended()) {
            std::size_t lim = n;
            const std::size_t low = std::max(p, checked - base);
            while (lim > low && s[lim - 1] != ' ' && s[lim - 1] != '\n') --lim;
            n = lim > low ? lim : p;
            checked = B.end();
        }
        for (;;) {
            if (k == room) {
                if (k == want) break;
                // More numbers than the file's size promised (it has grown).
                m.resize(std::min(want, std::max<std::size_t>(2 * room, 4096)));
                out = m.data();
                room = m.size();
            }
            // Nearly every token is a plain integer: a run of them is read in one
            // tight loop, which stops at a token of any other kind.
            plaincounts(s, p, n, out, k, room);
            if (k == room) continue;
            if (p >= n) break;
            std::size_t e = p;
            while (e < n && s[e] != ' ' && s[e] != '\n') ++e;
            const std::string_view tok(s + p, e - p);
            double x = 0;
            const std::size_t used = mapnumber(tok, x);
            if (used > 0 && used < tok.size()) {
                // Characters after the number (12x, 1,2, a carriage return at the
                // line end): the number in front counts, as execute reads it.
                const unsigned char ch = static_cast<unsigned char>(tok[used]);
                std::fprintf(stderr, "\n[execute] domain error, character %d[%c]\n", ch, ch);
            } else if (used == 0) {
                const long line = L.lineat(base + p);
                Text shown(tok.substr(0, 40));
                for (char& c : shown)
                    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
                throw Corrupt{line, "holds something that is no number: " + shown + (tok.size() > 40 ? "..." : "")};
            }
            if (!(std::floor(x) >= MinCount && std::floor(x) <= MaxCount))
                throw Corrupt{Pline, "starts a count map with a count too large to hold: " + num(x) + "."};
            out[k++] = std::floor(x);
            p = e;
        }
        pos = base + p;
        if (k >= want || (B.ended() && p >= n)) break;
        B.more(pos);
    }
    m.resize(k);
    if (m.empty()) throw Corrupt{Pline, "starts a count map that holds no number."};
    if (m.size() < want)
        throw Corrupt{Pline, "starts a count map of " + num(double(R)) + " x " + num(double(C)) + " = " +
                                 num(double(want)) + " numbers that holds only " + num(double(m.size())) +
                                 ": the file is incomplete."};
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

// The shared parse of a run file's bytes, text or file alike.
bool parse(Bytes& B, RunHeader& h, Num& map, long& Pline) {
    Lines L{B};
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
        if (!(R >= 1 && C >= 1 && R <= double(MaxMapSide) && C <= double(MaxMapSide) &&
              R * C <= double(MaxMapPixels)))
            throw Corrupt{ints.line, "starts an integer block with a map shape of " + num(R) +
                                         " x " + num(C) + " that no detector has."};
        RunHeader hh = header(title.data, param);
        readmap(L, Pline, std::size_t(R), std::size_t(C), map.v);
        map.type = Elt::Int;
        map.shape = {std::size_t(R), std::size_t(C)};
        h = std::move(hh);
    } catch (const Corrupt& c) {
        emptymap(map);
        report(c);
        return false;
    }
    return true;
}

// How much of a run file is read at a time.
constexpr std::size_t Piece = std::size_t{1} << 20;

}  // namespace

bool parserun(const Text& RunText, RunHeader& h, Num& map, long& Pline) {
    Bytes B{RunText};
    return parse(B, h, map, Pline);
}

RunParse parserun(PieceReader& in, RunWindow& window, RunHeader& h, Num& map, long& Pline, Text& refused) {
    try {
        Bytes B{in, Piece, window};
        if (!B.more(0)) return RunParse::Empty;
        return parse(B, h, map, Pline) ? RunParse::Good : RunParse::Bad;
    } catch (const Unreadable& u) {
        emptymap(map);
        refused = u.why;
        return RunParse::Unreadable;
    }
}

void readnumor(CurrentRun& run, int V, const Text& dir, const World& env) {
    // The last map's storage is reused for this one: no fresh pages per run.
    Num map;
    if (run.RunMap) map.v = std::move(run.RunMap->v);
    run.RunMap = Num::emptyvec();
    run.NotRead = "no run number";
    if (!run.Numor) {
        unset("Numor");
        return;
    }
    long numor = *run.Numor;
    if (!numorvalid(double(numor))) {
        std::cout << " ... readnumor: run number " << numor
                  << " is outside 0 to 999999: not read\n";
        run.NotRead = "run number outside 0 to 999999";
        return;
    }
    Text NumorT = numortext(numor);
    Text path = dir;
    if (path.empty() || path.back() != '/') path += "/";
    const Text file = path + NumorT;
    Text refused;
    PieceReader in = env.openread(file, refused);
    vshow(V, "Numor " + NumorT + " found " + numberword(double(in.read ? in.size : 0), Elt::Int) + " bytes");
    auto notread = [&] {
        std::cout << " ... readnumor: numor " << NumorT << " not read: " << file << ' ' << refused << "\n";
        run.NotRead = refused;
    };
    if (!refused.empty()) notread();
    if (!in.read) {
        if (refused.empty()) run.NotRead = NoSuchFile;  // its notice is readfile's
        return;
    }

    RunHeader h;
    switch (parserun(in, run.Window, h, map, run.Pline, refused)) {
        case RunParse::Good: break;
        case RunParse::Empty:  // nothing changes
            run.NotRead = "empty file";
            return;
        case RunParse::Bad:
            std::cout << " ... readnumor: numor " << NumorT << " not read: " << file << " is not a whole run file\n";
            run.NotRead = "not a whole run file";
            return;
        case RunParse::Unreadable: notread(); return;
    }
    if (h.RunTime == 0)
        std::cout << " ... readnumor: numor " << NumorT
                  << ": counting time 0, count rate taken as 0\n";
    run.RunMap = std::move(map);
    run.Header = h;
    run.NotRead.clear();
    run.ParamFault = fillparam(numor, h, env);
}

}  // namespace kx
