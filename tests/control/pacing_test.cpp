// The loop's pacing and queue rules, and failures of the outside world, on
// the fake world: what a real session shows over minutes, in milliseconds.
#include <gtest/gtest.h>

#include "analyse/pairscene.h"
#include "control/fastloop.h"

namespace {

using kxtest::FastLoop;

}  // namespace
