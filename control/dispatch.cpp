// The scheduler and the dispatch of command lines. The loop is a step
// machine: dofile, help and every new pass go back to an earlier step rather
// than calling it, so the stack stays flat however long the program runs.
#include "control/dispatch.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "control/cmdtable.h"
#include "control/commands.h"
#include "control/queue.h"
#include "control/runs.h"
#include "platform/stop.h"
#include "util/numtext.h"
#include "util/text.h"

namespace kx {

namespace {

enum class Step { Top, TextEntry, Choice, Line, Lookup, Done };

// V follows the setting Verbose: its first number, 0 when it holds none.
// The value is looked up every pass but read as numbers only when its words
// changed, so that a value the reader has a notice for (no number, trailing
// characters) is said once each time Verbose changes to it, not at every pass.
void readverbose(Kavex& k) {
    const Text value = squeeze(getvalue(k.Tbl, "Verbose"));
    if (k.VerboseRead && *k.VerboseRead == value) return;
    k.VerboseRead = value;
    const Num n = execute(value);
    k.V = n.empty() ? 0 : static_cast<int>(n.v[0]);
}

// Without a display no source runs: the command file and the files dofile
// reads are the only input, and all of it is queued when it is read. Once
// the choice step finds nothing it can run, and nothing that it runs later
// (a run list, a print, a follow that waits for a run), no line can ever
// come, and the session ends as on quit. What a pause holds is said.
Step sessiondone(Kavex& k) {
    const CmdQueue& q = k.Loop.Queue;
    const NumorQueue& r = k.Loop.Runs;
    Text held;
    const std::string_view rest = queued(q);
    for (std::size_t from = 0; from < rest.size();) {
        const std::size_t at = std::min(rest.find(EOL, from), rest.size());
        const std::string_view line = rest.substr(from, at - from);
        if (line.find_first_not_of(' ') != std::string_view::npos)
            held += (held.empty() ? "\"" : ", \"") + Text(line) + "\"";
        from = at + 1;
    }
    // A run list that a pause stopped (PAUSE and Show, front lines of one pass).
    Text runs;
    if (r.Showing)
        for (long n : r.Numors) runs += " " + std::to_string(n);
    else if (r.Analysing)
        for (const auto& p : r.NumorsA)
            runs += (runs.empty() ? " " : ", ") + std::to_string(p[0]) + " " + std::to_string(p[1]);
    if (!runs.empty())
        held += (held.empty() ? "" : "; ") +
                Text(r.Showing ? "the runs left to show:" : "the pairs left to analyse:") + runs;
    std::printf(" ... kavex: kavex.cmd and what it ran are done, and without a display no more lines can come: the "
                "session ends as on quit%s%s\n",
                held.empty() ? "" : ", leaving unrun what Pause holds: ", shortened(held).c_str());
    std::fflush(stdout);
    cmd_quit(k, Text());
    return Step::Done;
}

Step inputstep(Kavex& k) {
    CmdQueue& q = k.Loop.Queue;
    q.CurrentLine.clear();
    q.Immed = 0;
    readverbose(k);
    k.W.sleep(0.5);
    q.CmdText += readsources(k.Loop.Sources, k.W.readfd);
    const NumorQueue& r = k.Loop.Runs;
    // Idle only when nothing waits either: a dofile that adds nothing, or a
    // pass after the line that held the queue, must not leave queued lines
    // to wait for input that may never come (a session without a display).
    const bool blank = q.CmdText.find_first_not_of(' ') == Text::npos;
    if (blank && !r.Showing && !r.Analysing && queueempty(q)) return k.Xv.NoDisplay ? sessiondone(k) : Step::Top;
    queuelines(q, k.Loop.Dispatch.Immediate, k.Loop.Dispatch.Cmds, k.V);
    return Step::Choice;
}

// A pass that ends in the choice step, or hands over to a run step, echoes
// the line that ran before it first: otherwise a pause or a line run between
// two runs of a show would never show in the processed window.
Step endpass(Kavex& k, void (*step)(Kavex&)) {
    echoline(k);
    if (step) step(k);
    return Step::Top;
}

Step choicestep(Kavex& k) {
    NumorQueue& r = k.Loop.Runs;
    if (k.Loop.Queue.Immed > 0) return Step::Line;
    if (settingon(k, "Pause")) return k.Xv.NoDisplay ? sessiondone(k) : endpass(k, nullptr);
    if (settingon(k, "Print") && r.ShowPrinting) return endpass(k, printstep);
    if (settingon(k, "Print") && r.AnalysePrinting) return endpass(k, printstep);
    if (settingon(k, "Follow") && r.Waiting) return endpass(k, followcheck);
    if (!r.Numors.empty() && r.Showing) return endpass(k, runstep);
    if (!r.Numors.empty() && r.Analysing) return endpass(k, pairstep);
    if (k.Xv.NoDisplay && queueempty(k.Loop.Queue)) return sessiondone(k);
    return Step::Line;
}

Step linestep(Kavex& k) {
    CmdQueue& q = k.Loop.Queue;
    CmdDispatch& d = k.Loop.Dispatch;
    q.Immed = std::max(0, q.Immed - 1);
    k.W.sleep(0.5);
    towindow(k.Loop.Windows.FdCpet, pendingview(queued(q)));
    echoline(k);
    if (queued(q).find_first_not_of(' ') == std::string_view::npos) return Step::Top;
    q.CurrentLine = takeline(q);
    vshow(k.V, "CL:" + q.CurrentLine);
    if (q.CurrentLine.find_first_not_of(' ') == Text::npos) return Step::Choice;
    splitline(q.CurrentLine, d.Cmd, d.Arg);
    vshow(k.V, "Cmd:" + d.Cmd);
    vshow(k.V, "Arg:" + d.Arg);
    return Step::Lookup;
}

Step lookupstep(Kavex& k) {
    CmdDispatch& d = k.Loop.Dispatch;
    if (const Handler run = findcmd(tolower(d.Cmd))) {
        const Text Arg = d.Arg;
        const Next next = run(k, Arg);
        logunsaid(k);  // pages a command drew and could not make
        switch (next) {
            case Next::Choice: return Step::Choice;
            case Next::TextEntry: return Step::TextEntry;
            case Next::Lookup: return Step::Lookup;
            case Next::EndPass: return Step::Top;
            case Next::Quit: return Step::Done;
        }
    }
    towindow(k.Loop.Windows.FdCprt, "Ignored: ");
    std::printf(" ... kavex: unrecognised command: \a%s\n", shortened(k.Loop.Queue.CurrentLine).c_str());
    std::fflush(stdout);
    return Step::Choice;
}

}  // namespace

bool settingon(const Kavex& k, const Text& name) { return switchon(getvalue(k.Tbl, name), true); }

void setcmdtable(CmdDispatch& d) {
    d.Immediate = immediatewords();
    d.Cmds = commandwords();
}

void cmdloop(Kavex& k) {
    Step s = Step::TextEntry;
    for (;;) {
        // A stop signal ends the session between two steps, as quit does: what
        // a step was doing (a map set being written) is finished first.
        if (s != Step::Done && stopsignal()) {
            stopquit(k, stopsignal());
            return;
        }
        switch (s) {
            case Step::Top:
                k.Loop.Queue.CmdText.clear();
                s = Step::TextEntry;
                break;
            case Step::TextEntry: s = inputstep(k); break;
            case Step::Choice: s = choicestep(k); break;
            case Step::Line: s = linestep(k); break;
            case Step::Lookup: s = lookupstep(k); break;
            case Step::Done: return;
        }
    }
}

}  // namespace kx
