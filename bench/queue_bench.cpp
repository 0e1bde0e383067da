// Queueing a command file: 1k to 64k lines of a kavex.cmd (mostly lines for
// the back of the queue, some immediate ones) cut into the queue of pending
// lines, beside its floor (one plain pass over the text that makes the same
// queue). The time must grow with the lines, not faster: the report ends with
// the growth exponent from the fewest lines to the most. Each checked before
// it is timed. And taking the queue's lines off one by one, as the loop
// does, beside a plain walk over the same text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "control/queue.h"
#include "ratios.h"

namespace {

// A command file of n lines: runs, settings and comments, with two immediate
// lines among every ten (SET Print off, follow ON), and runs of blanks and
// empty lines to drop.
kx::Text commandfile(long n) {
    const char* kinds[] = {"show %ld", "set Verbose = 0", "|  a comment on run %ld", "getpeak",
                           "SET Print off", "analyse %ld %ld", "set  Centre = 1.5 -2", "follow ON",
                           "background", "get Centre"};
    kx::Text text;
    char line[96];
    for (long i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, kinds[i % 10], 1000 + i, 2000 + i);
        text += line;
        text += i % 97 == 0 ? "\n\n" : "\n";
    }
    return text;
}

// True when word and a blank stand anywhere in list.
bool occurs(std::string_view word, std::string_view list) {
    for (std::size_t at = list.find(word); at != std::string_view::npos; at = list.find(word, at + 1))
        if (at + word.size() < list.size() && list[at + word.size()] == ' ') return true;
    return false;
}

// The floor: the same queue in one plain pass over the text, with views into
// one squeezed copy: the blanks squeezed, the lines cut, each put front or
// back by its first two words, the front lines joined in reverse once, the
// doubled line feeds dropped.
kx::Text queuefloor(const kx::Text& pending, const kx::Text& text, const kx::Text& Immediate,
                    const kx::Text& Cmds, int& immed) {
    const kx::Text both = Immediate + Cmds;
    kx::Text s;
    s.reserve(text.size());
    for (char c : text) {
        if (c == ' ' && (s.empty() || s.back() == ' ')) continue;
        s += c;
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    std::vector<std::string_view> front;
    kx::Text back;
    back.reserve(s.size() + s.size() / 8);
    const std::string_view all(s);
    for (std::size_t p = 0; p < all.size();) {
        std::size_t e = all.find('\n', p);
        if (e == std::string_view::npos) e = all.size();
        const std::string_view line = all.substr(p, e - p);
        p = e + 1;
        const std::size_t w0 = line.find_first_not_of(' ');
        if (w0 == std::string_view::npos) continue;
        std::size_t w1 = line.find(' ', w0);
        if (w1 == std::string_view::npos) w1 = line.size();
        const std::string_view W = line.substr(w0, w1 - w0);
        bool isfront = !occurs(W, both) || occurs(W, Immediate);
        if (!isfront && w1 + 1 < line.size()) {
            std::size_t v1 = line.find(' ', w1 + 1);
            if (v1 == std::string_view::npos) v1 = line.size();
            isfront = occurs(line.substr(w1 + 1, v1 - w1 - 1), Immediate);
        }
        if (isfront) {
            front.push_back(line);
            ++immed;
        } else {
            back += '\n';
            back += line;
        }
    }
    kx::Text q;
    q.reserve(s.size() + pending.size() + 2);
    for (auto it = front.rbegin(); it != front.rend(); ++it) {
        q += *it;
        q += '\n';
    }
    q += pending;
    q += back;
    return kx::nodoublelf(q);
}

const kx::Text Pending = "get a\nshow 999";  // what an earlier pass left

void BM_queuelines(benchmark::State& st) {
    const kx::Text text = commandfile(st.range(0)), Imm = kx::immediatewords(), Cmds = kx::commandwords();
    int immed = 0;
    const kx::Text expect = queuefloor(Pending, text, Imm, Cmds, immed);
    kx::CmdQueue q;
    q.LinesPending = Pending;
    q.CmdText = text;
    kx::queuelines(q, Imm, Cmds, 0);
    if (q.LinesPending != expect || q.Immed != immed || immed == 0)
        return st.SkipWithError("queuelines does not give the floor's queue");
    for (auto _ : st) {
        kx::CmdQueue r;
        r.LinesPending = Pending;
        r.CmdText = text;
        kx::queuelines(r, Imm, Cmds, 0);
        benchmark::DoNotOptimize(r.LinesPending.data());
    }
    st.counters["lines"] = double(st.range(0));
}
BENCHMARK(BM_queuelines)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Unit(benchmark::kMillisecond);

void BM_queuelines_floor(benchmark::State& st) {
    const kx::Text text = commandfile(st.range(0)), Imm = kx::immediatewords(), Cmds = kx::commandwords();
    int immed = 0;
    const kx::Text first = queuefloor(Pending, text, Imm, Cmds, immed);
    // The queue's own form: the immediate lines first, in reverse (the first
    // of them, SET Print off, last), then what was pending, then the rest in order.
    if ((first.rfind("follow ON\n", 0) != 0 && first.rfind("SET Print off\n", 0) != 0) ||
        first.find("SET Print off\nget a\nshow 999\nshow 1000\nset Verbose = 0\n") == kx::Text::npos)
        return st.SkipWithError("the floor does not make the queue");
    for (auto _ : st) {
        int n = 0;
        kx::Text q = queuefloor(Pending, text, Imm, Cmds, n);
        benchmark::DoNotOptimize(q.data());
    }
    st.counters["lines"] = double(st.range(0));
}
BENCHMARK(BM_queuelines_floor)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Unit(benchmark::kMillisecond);

// Taking the whole queue of a command file of n lines, line by line, as the
// line step does, beside its floor: one plain walk over the same queue text
// that cuts the same lines. Both give the lines joined by "|", checked
// against each other first.
kx::Text takeall(const kx::Text& queue) {
    kx::CmdQueue q;
    q.LinesPending = queue;
    kx::Text all;
    all.reserve(queue.size() + 1);
    for (kx::Text line; !(line = kx::takeline(q)).empty();) {
        all += line;
        all += '|';
    }
    return all;
}

kx::Text takefloor(const kx::Text& queue) {
    kx::Text all;
    all.reserve(queue.size() + 1);
    const std::string_view v(queue);
    for (std::size_t p = 0; p < v.size();) {
        std::size_t e = v.find('\n', p);
        if (e == std::string_view::npos) e = v.size();
        if (e > p) {
            all += v.substr(p, e - p);
            all += '|';
        }
        p = e + 1;
    }
    return all;
}

kx::Text queueof(long n) {
    kx::CmdQueue q;
    q.CmdText = commandfile(n);
    kx::queuelines(q, kx::immediatewords(), kx::commandwords(), 0);
    return q.LinesPending;
}

void BM_takelines(benchmark::State& st) {
    const kx::Text queue = queueof(st.range(0));
    const kx::Text expect = takefloor(queue);
    if (takeall(queue) != expect || expect.empty()) return st.SkipWithError("takeline does not give the queue's lines");
    for (auto _ : st) {
        kx::Text all = takeall(queue);
        benchmark::DoNotOptimize(all.data());
    }
    st.counters["lines"] = double(st.range(0));
}
BENCHMARK(BM_takelines)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Unit(benchmark::kMillisecond);

void BM_takelines_floor(benchmark::State& st) {
    const kx::Text queue = queueof(st.range(0));
    if (std::count(queue.begin(), queue.end(), '\n') + 1 < st.range(0))
        return st.SkipWithError("the queue lacks lines");
    for (auto _ : st) {
        kx::Text all = takefloor(queue);
        benchmark::DoNotOptimize(all.data());
    }
    st.counters["lines"] = double(st.range(0));
}
BENCHMARK(BM_takelines_floor)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return kxbench::runbenchmarks(argc, argv); }
