// The parameter table: item store, lookups, the table as text rows, and the
// reader of table text (comment marks, headers, #clear, #include).
#include "params/vartbl.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <utility>

#include "util/numtext.h"
#include "util/text.h"

namespace kx {

namespace {

// Linear search that compares each stored name with its blanks removed, so the padding that
// storerow adds never stops a match; the first matching row wins and -1 means absent.
long finditem(const VarTbl& t, const Text& name) {
    for (std::size_t i = 0; i < t.NameTbl.rows.size(); ++i)
        if (noblanks(t.NameTbl.rows[i]) == name) return static_cast<long>(i);
    return -1;
}

void notfound(const Text& name) { std::cout << " ... tbl: " << name << " not found\n"; }

// Stores text in row r of m, widening the whole matrix first when it is longer.
void storerow(CharMat& m, std::size_t r, const Text& text) {
    // The matrix stays rectangular and never narrows: with cols 5, storing "Printer" widens cols
    // to 7 and pads every existing row to 7.
    if (text.size() > m.cols) {
        m.cols = text.size();
        for (Text& row : m.rows) row.resize(m.cols, ' ');
    }
    m.rows[r] = text;
    m.rows[r].resize(m.cols, ' ');
}

// rowcat of m and one row, in place: the narrower side is padded with blanks.
void appendrow(CharMat& m, const Text& text) {
    // The row must exist before storerow can write it; storerow then pads it or widens the whole
    // matrix.
    m.rows.push_back(text);
    storerow(m, m.rows.size() - 1, text);
}

// A missing row reads as empty, so an nvc with fewer than three rows gives an empty value or
// comment.
Text row(const CharMat& m, std::size_t i) { return i < m.rows.size() ? m.rows[i] : Text(); }

// Where the comment of an item line's rest begins: the first "|", ";" or "!",
// or the first ".vorn"; npos when it has none.
std::size_t commentmark(const Text& rest) {
    // When neither mark is present both finds give npos, and the min stays npos.
    const std::size_t bar = rest.find_first_of("|;!");
    const std::size_t vorn = rest.find(".vorn");
    return std::min(bar, vorn);
}

// nb has its blanks removed, so a comment mark after leading blanks still counts.
bool iscommentline(const Text& nb) {
    return !nb.empty() && (nb[0] == '|' || nb[0] == ';' || nb[0] == '!' || nb.compare(0, 5, ".vorn") == 0);
}

// Separator words are ".is" or any run of '=' alone ("=", "=="); an empty word also counts.
bool isseparator(const Text& word) {
    if (word.empty() || word == ".is") return true;
    return word.find_first_not_of('=') == Text::npos;
}

Text dropleadingblanks(const Text& text) {
    const std::size_t p = text.find_first_not_of(' ');
    return p == Text::npos ? Text() : text.substr(p);
}

// Top-level lines have depth 0 and each #include adds one, so a file that includes itself stops
// after 16 levels.
constexpr int MaxIncludeDepth = 16;

}  // namespace

// NameTbl, ValueTbl and CmntTbl share row indexes; an existing item has both its value and its
// comment replaced, even by empty text.
void setitem(VarTbl& t, int V, const CharMat& nvc) {
    const Text name = dropend(' ', row(nvc, 0));
    const Text value = dropend(' ', row(nvc, 1));
    const Text comment = dropend(' ', row(nvc, 2));
    long r = finditem(t, name);
    if (r < 0) {
        vshow(V, " ... tbl: new item: " + name);
        appendrow(t.NameTbl, name);
        // Blank rows at the current widths keep all three matrices at the same row count before
        // storerow writes row r.
        t.ValueTbl.rows.emplace_back(t.ValueTbl.cols, ' ');
        t.CmntTbl.rows.emplace_back(t.CmntTbl.cols, ' ');
        r = static_cast<long>(t.NameTbl.rows.size()) - 1;
    }
    vshow(V, " ... tbl: set item: '" + name + "' '" + value + "' '" + comment + "'");
    storerow(t.ValueTbl, static_cast<std::size_t>(r), value);
    storerow(t.CmntTbl, static_cast<std::size_t>(r), comment);
}

// The value comes back padded to the width of ValueTbl; an absent name is reported and gives empty
// text.
Text getvalue(const VarTbl& t, const Text& name) {
    const long r = finditem(t, name);
    if (r < 0) {
        notfound(name);
        return Text();
    }
    return t.ValueTbl.rows[static_cast<std::size_t>(r)];
}

// Even for an absent name the result has two rows, so callers such as copy and varline can index
// rows[0] and rows[1].
CharMat getitem(const VarTbl& t, const Text& name) {
    CharMat m;
    const long r = finditem(t, name);
    if (r < 0) {
        notfound(name);
        m.rows.assign(2, Text());
        return m;
    }
    const Text value = t.ValueTbl.rows[static_cast<std::size_t>(r)];
    const Text comment = dropleadingblanks(t.CmntTbl.rows[static_cast<std::size_t>(r)]);
    m.cols = std::max(value.size(), comment.size());
    m.rows = {value, comment};
    for (Text& x : m.rows) x.resize(m.cols, ' ');
    return m;
}

// Header rows come first, then one row per item; appendrow pads all rows to the widest.
CharMat tbltext(const VarTbl& t, const Text& comment, const Text& assign) {
    CharMat out;
    for (const Text& h : t.HdrTbl.rows) appendrow(out, comment + h);
    for (std::size_t i = 0; i < t.NameTbl.rows.size(); ++i)
        appendrow(out, t.NameTbl.rows[i] + " " + assign + " " + t.ValueTbl.rows[i] + " " + comment + t.CmntTbl.rows[i]);
    return out;
}

// An empty table gives a single line feed.
Text tblfile(const VarTbl& t) {
    Text out;
    const CharMat rows = tbltext(t, "|", "=");
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        if (i > 0) out += '\n';
        out += dropend(' ', rows.rows[i]);
    }
    return out + '\n';
}

// Value lp with comment queue gives "Var: Printer = lp | queue\n"; an empty comment leaves "Var:
// Printer = lp |\n".
Text varline(const VarTbl& t, const Text& name) {
    const CharMat it = getitem(t, name);
    return "Var: " + name + dropend(' ', " = " + it.rows[0]) + " " + dropend(' ', " | " + it.rows[1]) + "\n";
}

// Without lowercase only the exact word on matches, so "On" counts only when lowercase is true.
bool switchon(const Text& value, bool lowercase) {
    const Text v = noblanks(value);
    return (lowercase ? tolower(v) : v) == "on";
}

// The value is refused when its count of numbers is outside least..most, or, with everyword, when
// execute reports that not every word was read.
std::optional<Num> settingnumbers(const VarTbl& t, const Text& name, NumberCount count) {
    bool all = true;
    Num n = execute(getvalue(t, name), all);
    if ((count.everyword && !all) || n.size() < count.least || n.size() > count.most) return std::nullopt;
    return n;
}

bool switchon(const VarTbl& t, const Text& name, bool lowercase) { return switchon(getvalue(t, name), lowercase); }

void tbl(VarTbl& t, int V, const Text& text, const World& env) { tbl(t, V, vecmat('\n', text, ' '), env); }

// HdrTbl is rebuilt on every call; items are only added or overwritten unless #clear empties them.
void tbl(VarTbl& t, int V, const CharMat& lines, const World& env) {
    bool isHdr = true;
    t.HdrTbl = CharMat();
    // Each line with the include depth it came in at; includes insert after the current line.
    std::vector<std::pair<Text, int>> todo;
    todo.reserve(lines.rows.size());
    for (const Text& l : lines.rows) todo.emplace_back(l, 0);
    for (std::size_t k = 0; k < todo.size(); ++k) {
        Text line = todo[k].first;
        const int depth = todo[k].second;
        std::replace(line.begin(), line.end(), '\t', ' ');
        vshow(V, " ... tbl: text: " + line);
        const Text nb = noblanks(line);
        if (nb.empty()) continue;
        if (iscommentline(nb)) {
            // Only comment lines before the first other line become headers; the first character
            // after leading blanks, the mark, is dropped.
            if (isHdr) appendrow(t.HdrTbl, dropleadingblanks(line).substr(1));
            continue;
        }
        isHdr = false;
        long WORDOFFSET = 0;
        const Text first = getword(WORDOFFSET, line);
        const long afterFirst = WORDOFFSET;
        // #clear empties the items but leaves the headers just collected.
        if (first == "#clear") {
            vshow(V, " ... tbl: clearing table !");
            t.NameTbl = t.ValueTbl = t.CmntTbl = CharMat();
            continue;
        }
        const Text second = getword(WORDOFFSET, line);
        if (first == "#include") {
            vshow(V, " ... tbl: including " + second);
            if (second.empty()) {
                // Nothing reads standard input from table text.
                std::fprintf(stderr, "\nread: can't find %s\n", second.c_str());
                continue;
            }
            if (depth >= MaxIncludeDepth) {
                std::fflush(stdout);
                std::fprintf(stderr, " ... tbl: #include nested deeper than %d, not read: %s\n", MaxIncludeDepth,
                             second.c_str());
                continue;
            }
            // Included lines go right after the #include line at one depth deeper, so they are
            // read before the lines that follow it.
            const CharMat inc = readlines(second, env);
            std::vector<std::pair<Text, int>> ins;
            for (const Text& l : inc.rows) ins.emplace_back(l, depth + 1);
            todo.insert(todo.begin() + static_cast<long>(k) + 1, ins.begin(), ins.end());
            continue;
        }
        // The rest begins right after the separator word, or right after the name.
        Text rest;
        if (!second.empty()) {
            // With a separator word the value starts after it; otherwise the second word belongs
            // to the value, so "Printer lp" sets value lp.
            const long drop = isseparator(second) ? WORDOFFSET - 2 : afterFirst - 1;
            rest = dropleadingblanks(line.substr(static_cast<std::size_t>(std::min<long>(drop, line.size()))));
        }
        const std::size_t mark = commentmark(rest);
        CharMat item;
        // Rows are name, value up to the mark, and the comment after the mark character; "Printer
        // = lp | queue" gives value "lp " and comment " queue", trimmed by setitem.
        item.rows = {first, rest.substr(0, mark), mark == Text::npos ? Text() : rest.substr(mark + 1)};
        for (const Text& r : item.rows) item.cols = std::max(item.cols, r.size());
        for (Text& r : item.rows) r.resize(item.cols, ' ');
        setitem(t, V, item);
    }
}

}  // namespace kx
