// Fuzz target for the command queue and the word splitter: any command text
// is cut into queued lines by the immediate rule; no line taken from the
// queue holds a line feed or is blank, the front count never exceeds the
// lines queued, and the word and argument of a line hold no line feed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "control/queue.h"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kx::Text text(reinterpret_cast<const char*>(data), size);
    // Two passes: the text queued behind what an earlier pass left.
    kx::CmdQueue q;
    const std::size_t half = size / 2;
    for (const kx::Text& part : {text.substr(0, half), text.substr(half)}) {
        q.CmdText = part;
        q.Immed = 0;
        kx::queuelines(q, kx::immediatewords(), kx::commandwords(), 0);
        std::size_t lines = 0;
        for (char c : q.LinesPending) lines += c == '\n';
        check(std::size_t(q.Immed) <= lines + 1);
        kx::pendingview(kx::queued(q));
    }
    for (;;) {
        const kx::Text line = kx::takeline(q);
        if (line.empty()) break;
        check(line.find('\n') == kx::Text::npos);
        check(line.find_first_not_of(' ') != kx::Text::npos);
        kx::Text cmd, arg;
        kx::splitline(line, cmd, arg);
        check(cmd.find('\n') == kx::Text::npos && arg.find('\n') == kx::Text::npos);
        check(cmd.size() + arg.size() <= line.size());
    }
    check(kx::queued(q).empty() && q.LinesPending.empty());
    return 0;
}
