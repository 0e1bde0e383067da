// The input side of the command loop: cutting command text into lines and
// queueing them, front or back.
#include "control/queue.h"

#include <algorithm>
#include <vector>

#include "util/text.h"

namespace kx {

namespace {

bool onlyblanks(const Text& s) { return s.find_first_not_of(' ') == Text::npos; }

// True when word and one blank stand anywhere in list (not only at word starts).
bool occurs(const Text& word, const Text& list) { return list.find(word + ' ') != Text::npos; }

}  // namespace

Text immediatewords() { return "ON OFF SET PRINT PAUSE QUIT CONTINUE FLUSH "; }

bool goesfront(const Text& line, const Text& Immediate, const Text& Cmds) {
    long wo = 0;
    const Text W = getword(wo, line);
    if (!occurs(W, Immediate + Cmds)) return true;
    if (occurs(W, Immediate)) return true;
    const std::size_t at = line.find_first_not_of(' ');
    const std::size_t restat = at == Text::npos ? line.size() : at + W.size() + 1;
    if (restat >= line.size() || onlyblanks(line.substr(restat))) return false;
    const Text W2 = getword(wo, line);
    return occurs(W2, Immediate);
}

void queuelines(CmdQueue& q, const Text& Immediate, const Text& Cmds, int V) {
    q.CmdText = squeeze(q.CmdText);
    // Each front line goes before the queue, each back line after it, so the
    // queue ends as the front lines in the reverse of their order, each with
    // a line feed after it, the old queue, then the back lines, each with a
    // line feed before it. Back lines are appended in place and the front
    // ones put in front once: a long command file queues in linear time.
    std::vector<Text> front;
    std::size_t frontsize = 0;
    long lo = 0;
    for (;;) {
        Text NewLine = getline(lo, EOL, q.CmdText);
        if (NewLine.empty()) break;
        if (onlyblanks(NewLine)) continue;
        if (goesfront(NewLine, Immediate, Cmds)) {
            vshow(V, "Immediate: " + NewLine);
            frontsize += NewLine.size() + 1;
            front.push_back(std::move(NewLine));
            ++q.Immed;
        } else {
            q.LinesPending += EOL;
            q.LinesPending += NewLine;
        }
    }
    if (!front.empty()) {
        Text head;
        head.reserve(frontsize + q.LinesPending.size());
        for (auto it = front.rbegin(); it != front.rend(); ++it) {
            head += *it;
            head += EOL;
        }
        head += q.LinesPending;
        q.LinesPending = std::move(head);
    }
    q.LinesPending = nodoublelf(q.LinesPending);
}

Text nodoublelf(const Text& queue) {
    Text r;
    r.reserve(queue.size());
    const std::size_t n = queue.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char before = queue[i == 0 ? n - 1 : i - 1];
        if (queue[i] == EOL && before == EOL) continue;
        r += queue[i];
    }
    return r;
}

Text pendingview(const Text& LinesPending) {
    Text view = Xtcl;
    std::size_t from = 0;
    for (int row = 0; row < 8; ++row) {
        const std::size_t at = LinesPending.find(EOL, from);
        Text line = LinesPending.substr(from, at == Text::npos ? Text::npos : at - from);
        if (row > 0) view += EOL;
        view += dropend(' ', line.substr(0, std::min<std::size_t>(line.size(), 46)));
        if (at == Text::npos) break;
        from = at + 1;
    }
    return view;
}

Text takeline(Text& LinesPending) {
    std::size_t from = LinesPending.find_first_not_of(EOL);
    if (from == Text::npos) {
        LinesPending.clear();
        return Text();
    }
    const std::size_t at = LinesPending.find(EOL, from);
    Text line = LinesPending.substr(from, at == Text::npos ? Text::npos : at - from);
    LinesPending.erase(0, at == Text::npos ? Text::npos : at + 1);
    return line;
}

void splitline(const Text& line, Text& Cmd, Text& Arg) {
    long wo = 0;
    Cmd = getword(wo, line);
    const std::size_t at = line.find_first_not_of(' ');
    const std::size_t restat = at == Text::npos ? line.size() : at + Cmd.size() + 1;
    Arg = restat < line.size() ? line.substr(restat) : Text();
}

}  // namespace kx
