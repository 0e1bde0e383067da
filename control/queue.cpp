// The input side of the command loop: cutting command text into lines and
// queueing them, front or back.
#include "control/queue.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "util/text.h"

namespace kx {

namespace {

bool onlyblanks(const Text& s) { return s.find_first_not_of(' ') == Text::npos; }

// True when word and one blank stand anywhere in list (not only at word starts).
bool occurs(const Text& word, const Text& list) { return list.find(word + ' ') != Text::npos; }

}  // namespace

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
        head.reserve(frontsize + q.LinesPending.size() - q.Taken);
        for (auto it = front.rbegin(); it != front.rend(); ++it) {
            head += *it;
            head += EOL;
        }
        head += queued(q);
        q.LinesPending = std::move(head);
        q.Taken = 0;
    }
    q.LinesPending = nodoublelf(queued(q));
    q.Taken = 0;
}

std::string_view queued(const CmdQueue& q) {
    return std::string_view(q.LinesPending).substr(std::min(q.Taken, q.LinesPending.size()));
}

bool queueempty(const CmdQueue& q) { return queued(q).find_first_not_of(" \n") == std::string_view::npos; }

void clearqueue(CmdQueue& q) {
    q.LinesPending.clear();
    q.Taken = 0;
}

Text nodoublelf(std::string_view queue) {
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

Text pendingview(std::string_view LinesPending) {
    Text view = Xtcl;
    std::size_t from = 0;
    for (int row = 0; row < 8; ++row) {
        const std::size_t at = LinesPending.find(EOL, from);
        const std::string_view line = LinesPending.substr(from, at == std::string_view::npos ? at : at - from);
        if (row > 0) view += EOL;
        view += dropend(' ', Text(line.substr(0, std::min<std::size_t>(line.size(), 46))));
        if (at == std::string_view::npos) break;
        from = at + 1;
    }
    return view;
}

Text takeline(CmdQueue& q) {
    const std::string_view rest = queued(q);
    const std::size_t from = rest.find_first_not_of(EOL);
    if (from == std::string_view::npos) {
        clearqueue(q);
        return Text();
    }
    const std::size_t at = rest.find(EOL, from);
    Text line(rest.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) {
        clearqueue(q);
        return line;
    }
    q.Taken += at + 1;
    // What was taken is given back once it is most of the text: each
    // character is moved at most once more, so the whole stays linear.
    if (q.Taken > q.LinesPending.size() / 2) {
        q.LinesPending.erase(0, q.Taken);
        q.Taken = 0;
    }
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
