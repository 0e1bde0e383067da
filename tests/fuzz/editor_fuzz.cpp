// Fuzz target for the keyboard window's line editor: the input is cut into
// terminal reads at every byte 0xff (escape sequences split across reads,
// history walks, edits of any length). After every read the cursor stays
// inside the line, and every line sent to kavex is one line ended by its line
// feed. (The history has no count to check: a carriage return inside a read
// is kept in the line, so a stored line can hold several history pieces.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "keyboard/editor.h"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kx::LineEditor ed("kavex> ");
    ed.begin();
    ed.feed("window id\n");  // the first read after the prompt is xterm's, and dropped
    std::size_t from = 0;
    for (std::size_t i = 0; i <= size && !ed.ended(); ++i) {
        if (i < size && data[i] != 0xff) continue;
        if (i > from) {
            const kx::Text read(reinterpret_cast<const char*>(data) + from, i - from);
            for (const kx::Write& w : ed.feed(read)) {
                if (w.to != kx::Dest::Out) continue;
                check(!w.text.empty() && w.text.back() == '\n');
                check(w.text.find('\n') == w.text.size() - 1);
            }
        }
        from = i + 1;
        check(ed.cursor() >= 0 && std::size_t(ed.cursor()) <= ed.line().size());
    }
    ed.feed("");
    check(ed.ended());
    return 0;
}
