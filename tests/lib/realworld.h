// The real outside world, for tests that run a step on the real files and
// programs: the program itself has no default World, so a test names it.
#pragma once

#include "platform/world.h"

namespace kxtest {

inline const kx::World& realworld() {
    static const kx::World real;
    return real;
}

}  // namespace kxtest
