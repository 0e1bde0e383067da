// Text helpers: lines and words at running cursors, blanks, case, text to and
// from a matrix of lines, and the verbose print.
#include "util/text.h"

#include <algorithm>
#include <iostream>

#include "util/numtext.h"

namespace kx {

namespace {

// One step of a cursor scan with separator s. The text is seen with one s in
// front of it, so that the first item of a scan from 0 is found like any other.
Text scan(long& cursor, char s, const Text& text) {
    // Trace with blank as s: on "ab  cd" a cursor of 0 gives "ab" and leaves 3, then "cd" and 8,
    // then an empty text with the cursor staying at 8.
    const long c = cursor;
    const long wlen = static_cast<long>(text.size()) + 1;
    long pos = c > 1 ? c - 1 : 0;  // characters of W dropped
    // Position 0 is the separator seen in front of the text, and each later position p is
    // text[p-1], so no copy of the text is made.
    auto at = [&](long p) { return p == 0 ? s : text[static_cast<std::size_t>(p - 1)]; };
    long a = 0, b = 0, n = 0;
    // Skips what is left of the item before, then the run of separators, then counts the item
    // itself; the three counts move the cursor.
    while (pos < wlen && at(pos) != s) { ++pos; ++a; }
    while (pos < wlen && at(pos) == s) { ++pos; ++b; }
    const long start = pos;
    while (pos < wlen && at(pos) != s) { ++pos; ++n; }
    cursor = c + a + b + n;
    // At the end of the text n is 0, so an empty text means no item is left.
    if (n == 0) return Text();
    return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n));
}

}  // namespace

// The run of eol before each line is skipped, so an empty line is never returned.
Text getline(long& LINEOFFSET, char eol, const Text& text) { return scan(LINEOFFSET, eol, text); }

Text getword(long& WORDOFFSET, const Text& text) { return scan(WORDOFFSET, ' ', text); }

bool sameword(const Text& a, const Text& b) { return a == b; }

Text noblanks(const Text& text) {
    Text r;
    r.reserve(text.size());
    for (char ch : text)
        if (ch != ' ') r += ch;
    return r;
}

Text dropend(char ch, const Text& text) {
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == ch) --n;
    return text.substr(0, n);
}

Text tolower(const Text& text) {
    Text r = text;
    for (char& ch : r)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return r;
}

Text toupper(const Text& text) {
    Text r = text;
    for (char& ch : r)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return r;
}

Text squeeze(const Text& text) {
    Text r;
    r.reserve(text.size());
    bool pendingBlank = false;
    for (char ch : text) {
        if (ch == ' ') {
            // A blank is only pending once something is kept, so leading blanks go, and trailing
            // ones are never written: "  a  b " gives "a b".
            pendingBlank = !r.empty();
            continue;
        }
        if (pendingBlank) r += ' ';
        pendingBlank = false;
        r += ch;
    }
    return r;
}

Text rjust(std::size_t n, const Text& text) {
    // A longer text keeps its last n characters: rjust(3, "abcde") is "cde".
    if (text.size() >= n) return text.substr(text.size() - n);
    return Text(n - text.size(), ' ') + text;
}

// An empty text gives one empty row and 0 columns, and a delimiter at the end gives an empty last
// row; "ab\nc" gives "ab" and "c " in 2 columns.
CharMat vecmat(char delim, const Text& text, char fill) {
    CharMat m;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(delim, from);
        if (at == Text::npos) {
            m.rows.push_back(text.substr(from));
            break;
        }
        m.rows.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    for (const Text& r : m.rows) m.cols = std::max(m.cols, r.size());
    for (Text& r : m.rows) r.resize(m.cols, fill);
    return m;
}

Text vecmat(char delim, const CharMat& lines) { return vecmat(delim, lines, ' '); }

Text vecmat(char delim, const CharMat& lines, char fill) {
    Text r;
    for (std::size_t i = 0; i < lines.rows.size(); ++i) {
        if (i > 0) r += delim;
        // Each row loses its trailing run of fill, which undoes the padding that the other vecmat
        // added.
        r += dropend(fill, lines.rows[i]);
    }
    return r;
}

Text shortened(const Text& text, std::size_t most) {
    if (text.size() <= most) return text;
    const std::size_t left = text.size() - most;
    // A text of 305 characters with most 300 keeps 300 of them and ends "... (5 more characters)".
    return text.substr(0, most) + "... (" + std::to_string(left) + (left == 1 ? " more character)" : " more characters)");
}

void vshow(int verbose, const Text& text) {
    if (verbose == 0 || text.empty()) return;
    std::cout << text << '\n';
}

void vshow(int verbose, const CharMat& text) {
    // 0 columns means every row is empty, so nothing is printed.
    if (verbose == 0 || text.cols == 0) return;
    for (const Text& r : text.rows) std::cout << r << '\n';
}

void vshow(int verbose, const Num& value) {
    if (verbose == 0 || value.empty()) return;
    for (const Text& r : formatrows(value).rows) std::cout << r << '\n';
}

}  // namespace kx
