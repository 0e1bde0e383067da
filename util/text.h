// Text helpers shared by both programs: lines and words at running cursors,
// case, blanks, text to and from a matrix of lines.
#pragma once

#include "util/array.h"

namespace kx {

// The running cursors of getline and getword. A caller sets one to 0 before a scan.
struct TextCursor {
    long LINEOFFSET = 0;
    long WORDOFFSET = 0;
};

// Next line of `text` at the cursor (runs of `eol` are skipped); moves the cursor.
Text getline(long& LINEOFFSET, char eol, const Text& text);
// Next blank-delimited word of `text` at the cursor; moves the cursor.
Text getword(long& WORDOFFSET, const Text& text);

bool sameword(const Text& a, const Text& b);   // exact, case-sensitive
Text noblanks(const Text& text);               // every blank (code 32) removed
Text dropend(char ch, const Text& text);       // trailing run of ch removed
Text tolower(const Text& text);                // A-Z to a-z only
Text toupper(const Text& text);                // a-z to A-Z only
Text squeeze(const Text& text);                // trim, inner blank runs to one
Text rjust(std::size_t n, const Text& text);   // right-justified in n columns
// A text put into a message kept readable: up to most characters of it, and
// when it is longer, what was left out said after them ("... (N more characters)").
inline constexpr std::size_t MessageMost = 300;
Text shortened(const Text& text, std::size_t most = MessageMost);

// Delimited text to a matrix of lines (a delimiter is appended first), padded with fill.
CharMat vecmat(char delim, const Text& text, char fill = ' ');
// And back: each row without its trailing run of fill, one delimiter between rows.
Text vecmat(char delim, const CharMat& lines);
Text vecmat(char delim, const CharMat& lines, char fill);

// Print when verbose: characters as they are, numbers in number text, a line feed after each row.
void vshow(int verbose, const Text& text);
void vshow(int verbose, const CharMat& text);
void vshow(int verbose, const Num& value);

}  // namespace kx
