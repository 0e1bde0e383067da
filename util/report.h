// The two reports a command gives when it cannot do its work: a shared value
// still unset, or a refusal with its reason. Both go to standard error and
// return false, so a caller can write `return unset("RunMap");`.
#pragma once

#include <cstdio>

namespace kx {

inline bool unset(const char* name) {
    std::fprintf(stderr, "undefined value (%s) used\n", name);
    return false;
}

inline bool refuse(const char* who, const char* why) {
    std::fprintf(stderr, " ... %s: %s\n", who, why);
    return false;
}

}  // namespace kx
