// The real outside world of the benchmarks, which time the real steps: made
// once, here, as main makes the session's.
#pragma once

#include "platform/realworld.h"
#include "world/world.h"

namespace kxbench {

inline const kx::World& realworld() {
    static const kx::World real = kx::makerealworld();
    return real;
}

}  // namespace kxbench
