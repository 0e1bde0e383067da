// The edit loop on the keyboard window's terminal: raw mode, each read fed
// to the line editor, its writes sent to the window and each finished line
// to standard output for kavex.
#include "keyboard/lineedit.h"

#include "platform/term.h"
#include "keyboard/editor.h"

namespace kx {

namespace {

void perform(int fd, const std::vector<Write>& writes) {
    for (const auto& w : writes) writefd(w.to == Dest::Term ? fd : w.to == Dest::Out ? 1 : 2, w.text);
}

}  // namespace

void lineedit(const Text& prompt, int fd) {
    LineEditor ed(prompt);
    perform(fd, ed.begin());
    // A read takes a key, or the keys typed since the last one; it blocks until
    // the terminal has something, and an empty one (end of input, the window
    // gone) ends the editor, so this never spins.
    while (!ed.ended()) perform(fd, ed.feed(readfd(fd)));
}

}  // namespace kx
