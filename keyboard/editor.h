// The keyboard window's line editor as a pure function of what the terminal
// delivers: each read goes in, the writes it causes come out in order.
// The loop that talks to a real terminal is lineedit (keyboard/lineedit.h).
#pragma once

#include <vector>

#include "util/array.h"

namespace kx {

// Where one write goes: the window's terminal, standard output (the command
// pipe to kavex) or standard error (the bell for refused keys).
enum class Dest { Term, Out, Err };

struct Write {
    Dest to;
    Text text;
    bool operator==(const Write&) const = default;
};

// The line before the history cursor, walking backwards: the same scan as
// getline, done on the reversed text with the cursor mirrored.
Text getprevline(long& LINEOFFSET, char eol, const Text& text);

class LineEditor {
public:
    static constexpr long NhMax = 100;  // most lines kept in the history

    explicit LineEditor(Text prompt);

    // The prompt, written once when editing starts. The next read (xterm's
    // window-id line) is then dropped by feed.
    std::vector<Write> begin();

    // Handle one read of the terminal. Empty text is the end of input.
    std::vector<Write> feed(const Text& text);

    bool ended() const { return ended_; }

    const Text& line() const { return Line; }
    long cursor() const { return CurP; }
    const Text& history() const { return History; }
    long stored() const { return Nhl; }

private:
    void dispatchkey(std::vector<Write>& w, const Text& T);
    void up(std::vector<Write>& w);
    void down(std::vector<Write>& w);
    void showHistory(std::vector<Write>& w, Text newLine, char flag);
    void enter(std::vector<Write>& w);
    void insert(std::vector<Write>& w, const Text& text);
    void newLine();

    Text Prompt;
    bool discard_ = true;  // the first read after the prompt is not a key
    bool ended_ = false;

    long LINEOFFSET = 0;  // history cursor of getline / getprevline
    Text History;         // stored lines, each followed by CR
    long Nhl = 0;         // lines stored since the start; never decreases
    long Hoffset = 0;
    char Flag = '0';      // last history move: 0, U(p), D(own), N(ew line)
    Text Line;
    long CurP = 0;
    long Nl = 0;
    Text Pending;         // the start of an escape sequence whose rest is still to be read
};

}  // namespace kx
