// The line editor of the keyboard window: cursor keys, history and the line
// sent, worked out from the bytes the terminal delivers without touching it,
// so that every key can be tested without a terminal.
#include "keyboard/editor.h"

#include <algorithm>

#include "util/text.h"

namespace kx {

namespace {

constexpr char Bs = 8;
constexpr char Delete = 127;
constexpr char Esc = 27;
constexpr char CR = 13;
constexpr char LF = 10;
const Text Bel = "\a";
const Text CurR = "\x1b[C";
const Text CurL = "\b";
const Text SaveCur = "\x1b" "7";
const Text RestoreCur = "\x1b" "8";

bool endsWith(const Text& s, const char* tail) {
    Text t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// Characters that are typed text: blanks, printable ones and every byte of
// 128 and above; controls and Delete are keys.
bool ordinary(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 32 && u != 127;
}

// An escape sequence at the front of p: its length, 0 while its rest is still
// to come. ESC "[" is followed by parameter and intermediate characters up to
// a final one (ESC "[3~" is one key, not ESC "[3" and a ~); any other is ESC
// and two more characters. A control character or ESC never belongs to a
// sequence: it ends the one before it, and is a key of its own.
std::size_t escapelength(const Text& p) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    if (p.size() < 2) return 0;
    if (!ordinary(p[1])) return 1;
    if (p[1] != '[') {
        if (p.size() < 3) return 0;
        return ordinary(p[2]) ? 3 : 2;
    }
    for (std::size_t i = 2; i < p.size(); ++i) {
        if (at(i) >= 0x20 && at(i) <= 0x3f) continue;  // parameters and intermediates
        return at(i) >= 0x40 && at(i) <= 0x7e ? i + 1 : i;  // the final character, or one that breaks it
    }
    return 0;
}

// Every read is the keys it holds, in order, however many came together
// (typed quickly, on a loaded machine, or pasted): a run of typed text is one
// key, each control character and each escape sequence another.
std::size_t keylength(const Text& p) {
    if (p[0] == Esc) return escapelength(p);
    if (!ordinary(p[0])) return 1;
    std::size_t n = 1;
    while (n < p.size() && ordinary(p[n])) ++n;
    return n;
}

}  // namespace

Text getprevline(long& LINEOFFSET, char eol, const Text& text) {
    const long N = static_cast<long>(text.size());
    LINEOFFSET = N - LINEOFFSET;
    Text r = getline(LINEOFFSET, eol, Text(text.rbegin(), text.rend()));
    LINEOFFSET = N - LINEOFFSET;
    return Text(r.rbegin(), r.rend());
}

LineEditor::LineEditor(Text prompt) : Prompt(std::move(prompt)) { newLine(); }

std::vector<Write> LineEditor::begin() { return {{Dest::Term, Prompt}}; }

void LineEditor::newLine() {
    CurP = 0;
    Nl = 0;
    Hoffset = static_cast<long>(History.size());
    Line.clear();
}

std::vector<Write> LineEditor::feed(const Text& text) {
    std::vector<Write> w;
    if (ended_) return w;
    if (text.empty()) {  // end of input: also while an escape sequence is being collected
        ended_ = true;
        return w;
    }
    if (discard_) {
        discard_ = false;
        return w;
    }
    Pending += text;
    while (!ended_ && !Pending.empty()) {
        const std::size_t n = keylength(Pending);
        if (n == 0) break;  // an escape sequence waits for its rest
        const Text key = Pending.substr(0, n);
        Pending.erase(0, n);
        dispatchkey(w, key);
    }
    return w;
}

void LineEditor::dispatchkey(std::vector<Write>& w, const Text& T) {
    const char first = T[0];
    const Text right = Line.substr(CurP);

    if (first == Bs) {
        if (CurP == 0) return;
        w.push_back({Dest::Term, CurL + SaveCur + right + " " + RestoreCur});
        Line.erase(CurP - 1, 1);
        --CurP;
        --Nl;
        return;
    }
    if (first == Delete) {
        if (CurP == Nl) return;
        w.push_back({Dest::Term, SaveCur + Line.substr(CurP + 1) + " " + RestoreCur});
        Line.erase(CurP, 1);
        --Nl;
        return;
    }
    if (first == CR) {
        enter(w);
        return;
    }
    if (first == Esc && T.size() == 3 && T[1] == '[') {
        switch (T[2]) {
        case 'A':
            up(w);
            return;
        case 'B':
            down(w);
            return;
        case 'C':
            w.push_back({Dest::Term, CurR});
            if (++CurP > Nl) {
                Line += ' ';
                ++Nl;
            }
            return;
        case 'D':
            if (CurP == 0) return;
            w.push_back({Dest::Term, CurL});
            --CurP;
            return;
        default:
            break;
        }
    }
    // Any other control character or escape sequence is refused on its own.
    if (!ordinary(first)) {
        w.push_back({Dest::Err, Bel});
        return;
    }
    insert(w, T);
}

void LineEditor::insert(std::vector<Write>& w, const Text& text) {
    const Text right = Line.substr(CurP);
    w.push_back({Dest::Term, text + SaveCur + right + RestoreCur});
    Line.insert(CurP, text);
    CurP += static_cast<long>(text.size());
    Nl += static_cast<long>(text.size());
}

void LineEditor::showHistory(std::vector<Write>& w, Text newLine, char flag) {
    w.push_back({Dest::Term, Text(1, CR) + Prompt + Text(Nl, ' ')});
    Line = std::move(newLine);
    w.push_back({Dest::Term, Text(1, CR) + Prompt + Line});
    Nl = static_cast<long>(Line.size());
    CurP = Nl;
    Flag = flag;
}

void LineEditor::up(std::vector<Write>& w) {
    LINEOFFSET = Hoffset;
    if (Flag == 'D' && Hoffset != 2 + static_cast<long>(History.size()))
        getprevline(LINEOFFSET, CR, History);  // step over the line shown last
    Text l = getprevline(LINEOFFSET, CR, History);
    Hoffset = LINEOFFSET;
    showHistory(w, std::move(l), 'U');
}

void LineEditor::down(std::vector<Write>& w) {
    LINEOFFSET = Hoffset;
    if (Flag == 'U' && Hoffset != -2) getline(LINEOFFSET, CR, History);
    Text l = getline(LINEOFFSET, CR, History);
    Hoffset = LINEOFFSET;
    showHistory(w, std::move(l), 'D');
}

void LineEditor::enter(std::vector<Write>& w) {
    const Text lower = tolower(Line);
    const bool secret = lower.find("login") != Text::npos || lower.find("password") != Text::npos;
    if (!secret) {
        History += Line;
        History += CR;
        if (++Nhl > NhMax) {
            // Drop the oldest line, with the empty lines before it.
            LINEOFFSET = 0;
            getline(LINEOFFSET, CR, History);
            History.erase(0, std::min<std::size_t>(std::max(0L, LINEOFFSET), History.size()));
        }
    }
    Hoffset = static_cast<long>(History.size());
    Flag = 'N';
    w.push_back({Dest::Term, Text{CR, LF}});
    w.push_back({Dest::Out, Line + LF});
    if (endsWith(Line, "quit") || endsWith(Line, "exit")) {
        ended_ = true;
        return;
    }
    w.push_back({Dest::Term, Prompt});
    newLine();
}

}  // namespace kx
