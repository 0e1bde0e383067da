// The command table: one row per command word, the word beside its handler,
// so that a word and what it runs can never drift apart.
#pragma once

#include <span>

#include "control/state.h"

namespace kx {

struct CmdRow {
    const char* word;  // lower case, as looked up
    Handler run;
};

// The 38 rows in table order ("|" and ";" share one handler).
std::span<const CmdRow> cmdtable();

// The handler of the first row whose word equals word exactly; null when none does.
Handler findcmd(const Text& word);

// The table's words, each followed by one blank, in table order: the text
// that the queue rule searches.
Text commandwords();

}  // namespace kx
