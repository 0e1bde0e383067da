// The parameter table: the one settings store of kavex.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>

#include "world/world.h"
#include "util/array.h"

namespace kx {

struct VarTbl {
    CharMat NameTbl, ValueTbl, CmntTbl, HdrTbl;
};

// Store one item from a 3-row matrix: name, value, comment.
void setitem(VarTbl& t, int V, const CharMat& nameValueComment);
// The value row as stored (padded); absent: " ... tbl: NAME not found" and empty text.
Text getvalue(const VarTbl& t, const Text& name);
// Value row and comment (without leading blanks), padded to one width.
CharMat getitem(const VarTbl& t, const Text& name);
// The whole table as rows: header rows, then the aligned item rows.
CharMat tbltext(const VarTbl& t, const Text& comment, const Text& assign);

// The written form of the table (what writetbl puts in its file): the tbltext rows
// with "|" and "=", each without trailing blanks and ended by a line feed.
Text tblfile(const VarTbl& t);
// The line that get shows for a name: "Var: NAME = VALUE  | COMMENT" and a line feed.
Text varline(const VarTbl& t, const Text& name);
// A switch value is on when, with its blanks removed (and lower-cased when asked), it reads "on".
bool switchon(const Text& value, bool lowercase = false);
// The same test of the setting `name` as it stands in the table.
bool switchon(const VarTbl& t, const Text& name, bool lowercase = false);

// What a numeric setting must hold: from `least` to `most` numbers and, when
// `everyword` is set, no word that is no number.
struct NumberCount {
    std::size_t least = 0, most = std::numeric_limits<std::size_t>::max();
    bool everyword = false;
};
// The numbers of the setting `name` (its value as number text; words that are
// no number are noticed on standard error and skipped), or none when they do
// not meet `count`: the caller says what was wrong, in its own words.
std::optional<Num> settingnumbers(const VarTbl& t, const Text& name, NumberCount count = {});

// Read parameter-table text (a text split at line feeds, or a matrix of lines);
// the files of its #include lines are read through env.
void tbl(VarTbl& t, int V, const Text& text, const World& env);
void tbl(VarTbl& t, int V, const CharMat& lines, const World& env);

}  // namespace kx
