// The keyboard window's edit loop on a real terminal descriptor.
#pragma once

#include "util/array.h"

namespace kx {

// Edits command lines on the terminal `fd` until a line ending in quit or exit
// has been sent, or the terminal gives no more input. Finished lines go to
// standard output, each with its line feed in one write.
void lineedit(const Text& prompt, int fd);

}  // namespace kx
