// The X display that kavex's windows and viewers need, and the descriptor limit.
#pragma once

#include "util/array.h"

namespace kx {

// Whether the X display named by DISPLAY answers (through Xlib, which reads
// the authority cookies). When it does not, why names DISPLAY and says what
// is wrong with it ("DISPLAY is not set", "DISPLAY=:9 does not answer").
bool displayanswers(Text& why);

// Raises the soft limit of open descriptors to the hard one, so that windows
// and sources are not refused for want of descriptors under a low soft limit.
void raisedescriptorlimit();

}  // namespace kx
