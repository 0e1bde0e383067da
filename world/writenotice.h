// The notice of a file that could not be written, the same whether the
// write went through a World or was a real step of its own.
#pragma once

#include "util/array.h"

namespace kx {

// "write: can't write NAME: REASON" on standard error: 1 when err is 0, else 0.
int reportput(const Text& name, int err);

}  // namespace kx
