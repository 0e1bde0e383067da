// Number conversion of run text: lines of numbers to a matrix, one text of
// numbers to a row.
#include "runfile/runfile.h"
#include "util/numtext.h"

namespace kx {

Num txtnum(const Text& Txt) {
    Text text = "\n" + Txt;
    if (text.back() != '\n') text += '\n';
    if (text.size() <= 2) return Num::emptyvec(Elt::Real);

    std::vector<double> out;
    std::size_t M = 0, rows = 0;
    std::size_t start = 1;  // just past the leading line feed
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        Num nums = execute(text.substr(start, end - start));
        start = end + 1;
        if (rows == 0) {
            M = nums.size();
            out = nums.v;
            rows = 1;
            continue;
        }
        if (nums.empty()) continue;
        nums.v.resize(M, 0.0);  // short lines padded with zeros, long ones cut
        out.insert(out.end(), nums.v.begin(), nums.v.end());
        ++rows;
    }
    return Num::matrix(rows, M, std::move(out), Elt::Real);
}

namespace {

// The numbers of a text read token by token as execute reads them. A count map
// is a long run of plain integers: those are taken here directly, every other
// token goes to execute on its own (same value, type and notices).
Num numbers(const Text& text) {
    std::vector<double> xs;
    bool real = false;
    std::size_t p = 0, n = text.size();
    const char* s = text.data();
    while (p < n) {
        char c = s[p];
        if (c == ' ' || c == '\t' || c == '\n') { ++p; continue; }
        std::size_t end = p;
        while (end < n && s[end] != ' ') ++end;
        std::size_t q = p + (s[p] == '-' || s[p] == '_');
        std::size_t digits = end - q;
        long v = 0;
        bool plain = digits >= 1 && digits <= 9;
        for (std::size_t k = q; plain && k < end; ++k) {
            if (s[k] < '0' || s[k] > '9') plain = false;
            else v = v * 10 + (s[k] - '0');
        }
        if (plain) {
            xs.push_back(q > p ? -double(v) : double(v));
        } else {
            Num one = execute(text.substr(p, end - p));
            xs.insert(xs.end(), one.v.begin(), one.v.end());
            real = real || (one.type == Elt::Real && !one.empty());
        }
        p = end;
    }
    if (xs.empty()) return Num::emptyvec(Elt::Int);
    return Num::vector(std::move(xs), real ? Elt::Real : Elt::Int);
}

}  // namespace

Num charnum(const Text& CharArray) {
    if (CharArray.find_first_not_of(' ') == Text::npos) return Num::emptyvec(Elt::Int);
    Num nums = numbers(CharArray);
    if (nums.size() == 1) return Num::vector(nums.v, nums.type);
    std::size_t n = nums.size();
    return Num::matrix(1, n, std::move(nums.v), nums.type);
}

}  // namespace kx
