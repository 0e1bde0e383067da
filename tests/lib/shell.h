// Words for the shell lines that tests build: a path (a build or source
// folder may stand anywhere, under a name with blanks or quotes) becomes one
// word, whatever it holds.
#pragma once

#include <string>

namespace kxtest {

// `s` as one shell word, in single quotes.
inline std::string shq(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace kxtest
