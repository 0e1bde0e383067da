// Fuzz target for the keyboard window's line editor: the input is cut into
// terminal reads at every byte 0xff (escape sequences split across reads,
// history walks, edits of any length). After every read the cursor stays
// inside the line, the line holds no control character or Delete, and the
// history no more than its hundred lines; every line sent to kavex is one
// line ended by its line feed. The keys are the same however the reads cut
// them: the same bytes one per read send the same lines, ring the bell as
// often and leave the same line and history.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "keyboard/editor.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool typed(const kx::Text& t) {
    for (unsigned char c : t)
        if (c < 32 || c == 127) return false;
    return true;
}

// What one read did that does not depend on how the reads were cut.
struct Seen {
    std::string sent;
    long bells = 0;
};

void take(Seen& s, const std::vector<kx::Write>& ws) {
    for (const kx::Write& w : ws) {
        if (w.to == kx::Dest::Err) ++s.bells;
        if (w.to != kx::Dest::Out) continue;
        check(!w.text.empty() && w.text.back() == '\n');
        check(w.text.find('\n') == w.text.size() - 1);
        check(typed(w.text.substr(0, w.text.size() - 1)));
        s.sent += w.text;
    }
}

void checkState(const kx::LineEditor& ed) {
    check(ed.cursor() >= 0 && std::size_t(ed.cursor()) <= ed.line().size());
    check(typed(ed.line()));
    long lines = 0;
    for (char c : ed.history()) lines += c == '\r';
    check(lines <= kx::LineEditor::NhMax);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kx::LineEditor ed("kavex> ");
    kx::LineEditor each("kavex> ");
    for (kx::LineEditor* e : {&ed, &each}) {
        e->begin();
        e->feed("window id\n");  // the first read after the prompt is xterm's, and dropped
    }
    Seen cut, one;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= size && !ed.ended(); ++i) {
        if (i < size && data[i] != 0xff) continue;
        if (i > from) {
            const kx::Text read(reinterpret_cast<const char*>(data) + from, i - from);
            take(cut, ed.feed(read));
            for (char c : read) take(one, each.feed(kx::Text(1, c)));
        }
        from = i + 1;
        checkState(ed);
        checkState(each);
    }
    check(one.sent == cut.sent && one.bells == cut.bells);
    check(each.line() == ed.line() && each.history() == ed.history() && each.ended() == ed.ended());
    ed.feed("");
    check(ed.ended());
    return 0;
}
