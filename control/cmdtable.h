// The command table: one row per command word, the word beside its handler
// and its flags, so that a word, what it runs and how it is queued can never
// drift apart.
#pragma once

#include <span>

#include "control/state.h"

namespace kx {

struct CmdRow {
    enum Flag : unsigned {
        Immediate = 1u << 0,  // in upper case the word puts its line at the front of the queue
        // It can write or replace a file of the session: a page, a kept page
        // or I(q) table, a table, a map file, a printed page, a set of maps
        // finished from its record of renames. Each such word is walked by a
        // row of the tests' fault harness.
        Writes = 1u << 1,
    };
    const char* word;  // lower case, as looked up
    Handler run;
    unsigned flags = 0;
};

// The rows in table order ("|" and ";" share one handler).
std::span<const CmdRow> cmdtable();

// The handler of the first row whose word equals word exactly; null when none does.
Handler findcmd(const Text& word);

// The two texts that the queue rule searches, both made from the table.
// The immediate words: ON and OFF, then the words of the rows flagged
// Immediate in upper case, each followed by one blank.
Text immediatewords();
// The table's words, each followed by one blank, in table order.
Text commandwords();

}  // namespace kx
