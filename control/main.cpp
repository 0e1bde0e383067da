// kavex: reduces the data of the area detector while the instrument measures.
// Started in its working directory; --help and --version answer without a
// session, any other argument is ignored (a launcher may pass one). Before
// the session starts it makes sure that it can: no other kavex in this
// directory, its outside programs found; otherwise it ends at once with
// status 1. Without an X display that answers the session goes on without
// windows, viewers and the keyboard window, driven by kavex.cmd alone, and
// ends once nothing more can run. A SIGTERM, SIGHUP, SIGINT or SIGQUIT ends
// it as quit does, with status 128 + the signal's number; a standard output
// that closes ends nothing.
#include <cstdio>
#include <cstring>
#include <memory>

#include "control/state.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/lock.h"
#include "platform/programs.h"
#include "platform/realworld.h"
#include "platform/stop.h"
#include "platform/term.h"
#include "util/text.h"

namespace {

void usage(std::FILE* to) {
    const kx::InstrSetup s = kx::instrsetup();
    std::fprintf(to,
                 "usage: kavex\n"
                 "kavex takes no arguments but the two below; others are ignored. Start it in the\n"
                 "work folder of a directory laid out by kavex-mkworkdir (kavex-mkworkdir DIR;\n"
                 "cd DIR/work; kavex) at an X display. Without one it opens no windows or viewers,\n"
                 "reads only kavex.cmd (and what dofile runs) and ends once those are done and\n"
                 "nothing is left to run (a quit line or Ctrl-C ends it sooner).\n"
                 "  raw-data folder (built in):      %s\n"
                 "  reference-run folder (built in): %s\n"
                 "Its messages come on the terminal that started it: keep that terminal in sight.\n"
                 "  kavex --help      this text\n"
                 "  kavex --version   the version of kavex\n",
                 s.Path.c_str(), s.BGPath.c_str());
}

// The files the pages are made from; missing ones mean a folder that
// kavex-mkworkdir did not lay out.
const char* const kPageFiles[] = {"paramtbl.qtf",    "z38ed.ref",   "psescape.sed",    "gcolourfill.qtf",
                                  "qrad.qtf",        "scaticounts.qtf", "scatih2o.qtf"};

void saymissing(const kx::World& env) {
    kx::Text missing;
    for (const char* f : kPageFiles)
        if (!env.readable(f)) missing += (missing.empty() ? "" : " ") + kx::Text(f);
    if (missing.empty()) return;
    std::printf(" ... kavex: this folder lacks what the pages are made from (%s): start kavex in the work "
                "folder of a directory laid out by kavex-mkworkdir\n",
                missing.c_str());
    std::fflush(stdout);
}

// Whether an argument is there; --help and --version are answered wherever they stand.
bool asked(int argc, char** argv, const char* what) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], what) == 0) return true;
    return false;
}

// The arguments that kavex does not use, named in one line.
void sayignored(int argc, char** argv) {
    if (argc < 2) return;
    kx::Text names;
    for (int i = 1; i < argc; ++i) names += kx::Text(i > 1 ? " " : "") + "\"" + argv[i] + "\"";
    std::fprintf(stderr,
                 " ... kavex: ignored the argument%s %s: kavex takes no arguments (kavex --help tells how it "
                 "starts)\n",
                 argc > 2 ? "s" : "", names.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    kx::ensurestdfds();
    kx::keepstdout();
    // Line by line, so that our messages and those of the shell commands we
    // run stay in order when standard output is a file or a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A request for help must not start a session (which empties log.txt).
    if (asked(argc, argv, "--help")) {
        usage(stdout);
        return 0;
    }
    if (asked(argc, argv, "--version")) {
        std::printf("kavex %s\n", KAVEX_VERSION);
        return 0;
    }
    sayignored(argc, argv);
    // Held until the process ends, however it ends.
    const int lock = kx::takelock();
    if (lock < 0) return 1;
    kx::Text why;
    const bool display = kx::displayanswers(why);
    if (!display) {
        // Said once: no page, window or source says it again.
        std::fprintf(stderr,
                     " ... kavex: no X display (%s): no windows, viewers or keyboard window can open; kavex "
                     "reads only kavex.cmd and what dofile runs, and ends as quit once those are done and "
                     "nothing is left to run (a quit line or Ctrl-C ends it sooner)\n",
                     why.c_str());
    }
    kx::raisedescriptorlimit();
    if (!kx::findprograms(display)) return 1;
    kx::catchstopsignals();

    // The one real world of the session; everything that reaches outside is given it.
    const kx::World world = kx::makerealworld();
    auto k = std::make_unique<kx::Kavex>(world);
    kx::finishleftovers(k->W);
    saymissing(k->W);

    k->V = 0;
    k->Xv = kx::XvState();
    k->Xv.TimeMarkXV = k->W.clock();
    k->Xv.DelayXV = 0;
    k->Xv.NoDisplay = !display;
    k->Setup = kx::instrsetup();

    kx::writefile(k->W, "log.txt", kx::Text());
    const kx::Text CmdTbl = kx::readfile(k->W, "kavex.cmd");
    kx::kavex(*k, CmdTbl);
    k.reset();
    const int sig = kx::stopsignal();
    return sig ? 128 + sig : 0;
}
