// kavexkey: the keyboard command window. The experimenter edits command lines
// in a terminal window of its own; each finished line goes to standard output,
// which kavex reads through a pipe. Takes no arguments.
#include "keyboard/lineedit.h"
#include "keyboard/window.h"
#include "util/sys.h"

int main() {
    kx::ensurestdfds();
    const int V = 0;  // never verbose: standard output carries command lines only
    const kx::Text Prompt = "kavex: ";
    const kx::Text XTcmd = "xterm -name \"Kavex: Keyboard Commands\" -sb -geometry 46x7+740+518";
    const int FdC = kx::openwindow("stty raw -echo ", XTcmd, V);
    kx::lineedit(Prompt, FdC);
    return 0;
}
