// The real outside world, for tests that run a step on the real files and
// programs: the program itself has no default World, so a test names it,
// whole or step by step.
#pragma once

#include <type_traits>

#include "platform/realworld.h"
#include "world/world.h"

namespace kxtest {

static_assert(!std::is_default_constructible_v<kx::World>,
              "a World is made by its maker (platform/realworld.h) or from kx::failingworld(), never by default");

inline const kx::World& realworld() {
    static const kx::World real = kx::makerealworld();
    return real;
}

// A world whose every step fails (kx::failingworld) but the ones named,
// which are the real ones: realsteps<&kx::World::readname, &kx::World::look>().
// A test that builds its state without a fake world says so which steps it uses.
template <auto... Steps>
kx::World realsteps() {
    kx::World w = kx::failingworld();
    ((w.*Steps = realworld().*Steps), ...);
    return w;
}

}  // namespace kxtest
