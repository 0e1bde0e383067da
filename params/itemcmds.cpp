// The item commands: each builds one table line from other items and gives it to tbl.
#include "params/itemcmds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "util/numtext.h"
#include "util/text.h"

namespace kx {

namespace {

// The numbers of an item's value as reals; false (reported) when a word of it
// holds no number, so that the command can leave its result alone.
bool reals(const VarTbl& t, const Text& name, const char* cmd, Num& out) {
    const auto n = settingnumbers(t, name, {.everyword = true});
    if (!n) {
        std::fprintf(stderr, " ... %s: %s holds a word that is no number, result not set\n", cmd, name.c_str());
        return false;
    }
    out = *n;
    out.type = Elt::Real;
    return true;
}

// Both items' numbers; both are read (and reported) before either refuses.
bool tworeals(const VarTbl& t, const Text& na, const Text& nb, const char* cmd, Num& a, Num& b) {
    const bool oka = reals(t, na, cmd, a);
    const bool okb = reals(t, nb, cmd, b);
    return oka && okb;
}

Text numbertext(std::vector<double> xs) { return squeeze(format(Num::vector(std::move(xs), Elt::Real))); }

std::vector<Text> words(const Text& arg, int n, long& WORDOFFSET) {
    std::vector<Text> w;
    WORDOFFSET = 0;
    for (int i = 0; i < n; ++i) w.push_back(getword(WORDOFFSET, arg));
    return w;
}

// A missing name would make the table line name some other item: refuse instead.
bool complete(const std::vector<Text>& w, const char* usage) {
    for (const Text& x : w)
        if (x.empty()) {
            std::cout << " ... " << usage << ": item names missing, nothing done\n";
            return false;
        }
    return true;
}

}  // namespace

void copy(VarTbl& t, int V, const Text& arg, const World& env) {
    long WORDOFFSET;
    const auto w = words(arg, 2, WORDOFFSET);
    if (!complete(w, "copy OLD NEW")) return;
    const CharMat it = getitem(t, w[0]);
    tbl(t, V, w[1] + "  " + it.rows[0] + "| " + it.rows[1], env);
}

void eval(VarTbl& t, int V, const Text& arg, const World& env) {
    long WORDOFFSET;
    const auto w = words(arg, 4, WORDOFFSET);
    if (!complete(w, "eval A OP B RES")) return;
    Num a, b;
    if (!tworeals(t, w[0], w[2], "eval", a, b)) return;
    const char op = w[1][0];
    if (a.size() != b.size() && a.size() != 1 && b.size() != 1) {
        std::fprintf(stderr, " ... eval: %s has %zu numbers and %s %zu, result not set\n", w[0].c_str(), a.size(),
                     w[2].c_str(), b.size());
        return;
    }
    const std::size_t n = a.size() == 1 ? b.size() : a.size();
    std::vector<double> r(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = a.v[a.size() == 1 ? 0 : i];
        const double y = b.v[b.size() == 1 ? 0 : i];
        switch (op) {
            case '-': r[i] = x - y; break;
            case '*': r[i] = x * y; break;
            case '/':
                if (y == 0) {
                    std::fprintf(stderr, " ... eval: division by zero (%s), result not set\n", w[2].c_str());
                    return;
                }
                r[i] = x / y;
                break;
            default: r[i] = x + y; break;
        }
    }
    tbl(t, V, w[3] + " = " + numbertext(std::move(r)), env);
}

void index(VarTbl& t, int V, const Text& arg, const World& env) {
    long WORDOFFSET;
    const auto w = words(arg, 3, WORDOFFSET);
    if (!complete(w, "index V I NEW")) return;
    Num list, pos;
    if (!tworeals(t, w[0], w[1], "index", list, pos)) return;
    std::vector<double> r;
    for (double p : pos.v) {
        const double k = std::floor(p);
        if (!(k >= 1 && k <= static_cast<double>(list.size()))) {
            std::fprintf(stderr, " ... index: position %g outside 1 to %zu of %s, result not set\n", k, list.size(),
                         w[0].c_str());
            return;
        }
        r.push_back(list.v[static_cast<std::size_t>(k) - 1]);
    }
    tbl(t, V, w[2] + " = " + numbertext(std::move(r)), env);
}

void pipeitem(VarTbl& t, int V, const Text& arg, const World& env) {
    long WORDOFFSET;
    const auto w = words(arg, 2, WORDOFFSET);
    if (!complete(w, "pipe SRC DST COMMAND")) return;
    // The command is the rest after DST and the one blank that ends it.
    const std::size_t drop = static_cast<std::size_t>(std::max<long>(WORDOFFSET - 1, 0));
    const Text cmd = drop < arg.size() ? arg.substr(drop) : Text();
    Text out = env.pipe(cmd, getvalue(t, w[0]));
    std::replace(out.begin(), out.end(), '\n', ' ');
    tbl(t, V, w[1] + " = " + out, env);
}

}  // namespace kx
