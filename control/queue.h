// Command text to queued lines: the immediate rule, the form of the queue,
// the pending window's view and the split of a line into word and argument.
#pragma once

#include <string_view>

#include "control/cmdloop.h"
#include "control/cmdtable.h"

namespace kx {

// The immediate rule: true when the line goes to the front of the queue
// (Immediate and Cmds as the command table makes them, control/cmdtable.h).
bool goesfront(const Text& line, const Text& Immediate, const Text& Cmds);

// Squeezes q.CmdText, cuts it into lines and queues each by the immediate rule
// (front lines counted in q.Immed, traced "Immediate: " when V is not 0).
void queuelines(CmdQueue& q, const Text& Immediate, const Text& Cmds, int V);

// The queue without doubled line feeds, the text taken as a ring.
Text nodoublelf(std::string_view queue);

// What the pending window shows: the clear-screen codes, then the first 8
// queued lines cut to 46 columns, without trailing blanks, one line feed
// between two.
Text pendingview(std::string_view LinesPending);

// The queue as it stands: LinesPending without what was taken off its front.
std::string_view queued(const CmdQueue& q);
// True when no line waits: the queue holds nothing but blanks and line feeds.
bool queueempty(const CmdQueue& q);
// The queue made empty.
void clearqueue(CmdQueue& q);

// Takes the front line off the queue (leading line feeds passed over). The
// line is not cut out of LinesPending, only passed (q.Taken), so taking the
// lines of a long queue one by one costs each line its own length.
Text takeline(CmdQueue& q);

// Cmd is the first word of line; Arg the rest after the word and the one
// character that follows it.
void splitline(const Text& line, Text& Cmd, Text& Arg);

}  // namespace kx
