// kavexkey: the keyboard command window. The experimenter edits command lines
// in a terminal window of its own; each finished line goes to standard output,
// which kavex reads through a pipe. Takes no arguments: --help and --version
// answer without opening the window, any other is named and ignored (a
// launcher may pass one).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "keyboard/lineedit.h"
#include "platform/files.h"
#include "platform/term.h"

namespace {

// Said on standard output; 0, or 1 when it could not be written.
int answer(const char* text) {
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "kavexkey: cannot write to standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

const char* const Usage =
    "usage: kavexkey\n"
    "kavexkey is kavex's keyboard window and takes no arguments: kavex starts it when it\n"
    "starts and ends it at quit. In its window \"Kavex: Keyboard Commands\" you type\n"
    "command lines (Backspace, Delete, Left and Right edit, Up and Down walk the last\n"
    "100 lines, Enter sends the line to kavex on standard output); a line ending in quit\n"
    "or exit ends it, and so does closing the window.\n"
    "  kavexkey --help      this text\n"
    "  kavexkey --version   the version of kavexkey\n";

}  // namespace

int main(int argc, char** argv) {
    kx::ensurestdfds();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) return answer(Usage);
        if (std::strcmp(argv[i], "--version") == 0) return answer("kavexkey " KAVEX_VERSION "\n");
    }
    for (int i = 1; i < argc; ++i)
        std::fprintf(stderr, "kavexkey: ignoring the argument \"%s\" (kavexkey takes no arguments)\n", argv[i]);

    const int V = 0;  // never verbose: standard output carries command lines only
    const kx::Text Prompt = "kavex: ";
    const kx::Text XTcmd = "xterm -name \"Kavex: Keyboard Commands\" -sb -geometry 46x7+740+518";
    const int FdC = kx::openwindow("stty raw -echo ", XTcmd, V);
    kx::lineedit(Prompt, FdC);
    return 0;
}
