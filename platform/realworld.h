// The maker of the real outside world. Only main calls it, once, for the
// session it runs (and the tests' and benchmarks' own helper, for a test or
// a benchmark that runs a step on the real files and programs); everything
// else is given the world it works in. The layering test names the files
// that may include this.
#pragma once

#include "world/world.h"

namespace kx {

// The real steps: the facilities of platform/files, platform/processes,
// platform/proc and platform/stop.
World makerealworld();

}  // namespace kx
