// The X display that kavex's windows and viewers need, and the descriptor limit.
#pragma once

#include "util/array.h"

namespace kx {

// Seconds that the display check waits for the display to answer.
inline constexpr int DisplayBound = 5;

// Whether the X display named by DISPLAY answers (through Xlib, which reads
// the authority cookies) within DisplayBound seconds. When it does not, why
// names DISPLAY and says what is wrong with it ("DISPLAY is not set",
// "DISPLAY=:9 does not answer", "the display :9 did not answer within 5 s").
bool displayanswers(Text& why);

// Raises the soft limit of open descriptors to the hard one, so that windows
// and sources are not refused for want of descriptors under a low soft limit.
void raisedescriptorlimit();

}  // namespace kx
