// Number text: numbers right-aligned in fixed fields (7 for integers and
// booleans, 15 for reals in %g with 7 digits), and the reader for such text.
#include "util/numtext.h"
#include "util/text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string_view>

namespace kx {

namespace {

constexpr int PrintWidth = 7;

Text field(Elt type, double x) {
    char buf[512];  // %.0f of the largest double is 309 digits
    if (type == Elt::Real)
        std::snprintf(buf, sizeof buf, "%*.*g", PrintWidth + 8, PrintWidth, x);
    else if (std::fabs(x) < 9e18)
        std::snprintf(buf, sizeof buf, "%*lld", PrintWidth, static_cast<long long>(x));
    else  // no caller has such integers; keep the digits rather than overflow
        std::snprintf(buf, sizeof buf, "%*.0f", PrintWidth, x);
    return buf;
}

// The fields of elements [from, to), one after another. A number that fills or
// overflows its field gets one blank in front when another number precedes it,
// so that two numbers never run together and the text always reads back.
void appendfields(Text& out, const Num& x, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        Text f = field(x.type, x.v[i]);
        if (i > from && f[0] != ' ') out += ' ';
        out += f;
    }
}

bool isspace3(char ch) { return ch == ' ' || ch == '\t' || ch == '\n'; }

// A minus sign at p: "-", "_" or ".ng"; returns its length (0 when none).
std::size_t minusat(std::string_view t, std::size_t p) {
    if (p < t.size() && (t[p] == '-' || t[p] == '_')) return 1;
    if (p <= t.size() && t.substr(p, 3) == ".ng") return 3;
    return 0;
}

std::size_t digitsat(std::string_view t, std::size_t p) {
    std::size_t n = 0;
    while (p + n < t.size() && t[p + n] >= '0' && t[p + n] <= '9') ++n;
    return n;
}

struct Token {
    bool found = false;  // the token holds a number
    bool real = false;
    double value = 0;
    std::size_t used = 0;  // characters of the token read
};

Token readnumber(std::string_view tok) {
    Token r;
    std::size_t p = 0;
    while (p < tok.size() && (isspace3(tok[p]) || tok[p] == '\r')) ++p;
    const std::size_t sign = minusat(tok, p);
    p += sign;
    const std::size_t intStart = p, intLen = digitsat(tok, p);
    p += intLen;
    bool point = false, expo = false;
    std::size_t fracStart = 0, fracLen = 0, expStart = 0, expLen = 0;
    bool expMinus = false;
    if (p < tok.size() && tok[p] == '.') {
        point = true;
        ++p;
        fracStart = p;
        fracLen = digitsat(tok, p);
        p += fracLen;
    }
    if (p < tok.size() && (tok[p] == 'e' || tok[p] == 'E')) {
        expo = true;
        ++p;
        if (p < tok.size() && tok[p] == '+') ++p;
        else if (std::size_t m = minusat(tok, p)) { expMinus = true; p += m; }
        expStart = p;
        expLen = digitsat(tok, p);
        p += expLen;
    }
    if (intLen == 0 && !point && !expo) return r;
    r.found = true;
    r.used = p;
    r.real = point || expo;
    // The number in strtod's own form, on the stack unless it is very long.
    const std::size_t len = 8 + intLen + fracLen + expLen;
    char small[128];
    Text big;
    char* num = small;
    if (len >= sizeof small) {
        big.resize(len + 1);
        num = big.data();
    }
    char* q = num;
    if (sign) *q++ = '-';
    if (intLen) q = std::copy_n(tok.data() + intStart, intLen, q);
    else *q++ = '0';
    if (r.real) {
        *q++ = '.';
        q = std::copy_n(tok.data() + fracStart, fracLen, q);
        *q++ = 'e';
        if (expMinus) *q++ = '-';
        if (expLen) q = std::copy_n(tok.data() + expStart, expLen, q);
        else *q++ = '0';
    }
    *q = 0;
    r.value = std::strtod(num, nullptr);
    return r;
}

}  // namespace

Text numberword(double x, Elt type) { return noblanks(format(Num::scalar(x, type))); }

std::size_t numbertoken(std::string_view tok, double& value, bool& real) {
    const Token t = readnumber(tok);
    if (!t.found) return 0;
    value = t.value;
    real = t.real;
    return t.used;
}

Text format(const Num& x) {
    Text out;
    appendfields(out, x, 0, x.size());
    return out;
}

CharMat formatrows(const Num& x) {
    CharMat m;
    // A scalar or vector is one row whatever its shape field says.
    const std::size_t c = x.rank() >= 2 ? x.cols() : x.size();
    std::size_t nrows = 1;
    if (x.rank() >= 2)
        for (std::size_t a = 0; a + 1 < x.shape.size(); ++a) nrows *= x.shape[a];
    for (std::size_t r = 0; r < nrows; ++r) {
        Text row;
        appendfields(row, x, r * c, r * c + c);
        m.cols = std::max(m.cols, row.size());
        m.rows.push_back(std::move(row));
    }
    for (Text& r : m.rows) r.resize(m.cols, ' ');
    return m;
}

Num execute(const Text& text) {
    bool allnumbers = true;
    return execute(text, allnumbers);
}

Num execute(const Text& text, bool& allnumbers) {
    allnumbers = true;
    std::vector<double> xs;
    bool real = false;
    std::size_t p = 0;
    while (p < text.size()) {
        if (isspace3(text[p])) { ++p; continue; }
        std::size_t end = text.find(' ', p);
        if (end == Text::npos) end = text.size();
        const std::string_view tok = std::string_view(text).substr(p, end - p);
        p = end;
        const Token t = readnumber(tok);
        if (!t.found) {
            std::fprintf(stderr, "\n[execute] type error, no number in [%.*s]\n", int(tok.size()), tok.data());
            allnumbers = false;
            continue;
        }
        if (t.used < tok.size()) {
            const unsigned char ch = static_cast<unsigned char>(tok[t.used]);
            std::fprintf(stderr, "\n[execute] domain error, character %d[%c]\n", ch, ch);
        }
        real = real || t.real;
        xs.push_back(t.value);
    }
    if (xs.empty()) return Num::emptyvec(Elt::Int);
    const Elt type = real ? Elt::Real : Elt::Int;
    if (xs.size() == 1) return Num::scalar(xs[0], type);
    return Num::vector(std::move(xs), type);
}

}  // namespace kx
