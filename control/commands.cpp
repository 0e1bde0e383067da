// The table, file and utility commands.
#include "control/commands.h"

#include <cstring>
#include <iostream>

#include "control/log.h"
#include "control/queue.h"
#include "control/runs.h"
#include "params/itemcmds.h"
#include "util/text.h"
#include "wholefiles/sets.h"

namespace kx {

void towindow(OutWindow& w, const Text& text) { windowwrite(w, text); }

// A result line gets its line feed here and goes through fdlog, so it reaches the log window and,
// while Log is on, log.txt as well.
void tolog(Kavex& k, const Text& line) { fdlog(k.Tbl, k.Loop.Log, k.Loop.Windows.FdCNut, line + EOL, k.W); }

void towatcher(Kavex& k, const Text& line) { towindow(k.Loop.Windows.FdCNut, line + EOL); }

void towatcheragain(Kavex& k, const Text& line) { windowwriteagain(k.Loop.Windows.FdCNut, line + EOL); }

void saybeforelog(Kavex& k, const Text& line) {
    // When the log window's lines already go to standard output, printing here too would say the
    // failure twice.
    if (!k.Loop.Windows.FdCNut.saysout) std::cout << line << std::endl;
}

void logunsaid(Kavex& k) {
    // Each was said on standard output when its page could not be made.
    for (const Text& line : k.Xv.Unlogged) towatcheragain(k, line);
    // Cleared so that the next call writes only the lines added since this one.
    k.Xv.Unlogged.clear();
}

void echoline(Kavex& k) {
    Text& line = k.Loop.Queue.CurrentLine;
    // An empty line means nothing has run since the last echo, and clearing it after writing keeps
    // each line echoed once.
    if (line.empty()) return;
    towindow(k.Loop.Windows.FdCprt, line + EOL);
    line.clear();
}

Next cmd_set(Kavex& k, const Text& Arg) {
    tbl(k.Tbl, k.V, Arg, k.W);
    return Next::Choice;
}

Next cmd_get(Kavex& k, const Text& Arg) {
    // The line from varline goes straight to fdlog, so unlike tolog no line feed is added here.
    fdlog(k.Tbl, k.Loop.Log, k.Loop.Windows.FdCNut, varline(k.Tbl, Arg), k.W);
    return Next::Choice;
}

Next cmd_readtbl(Kavex& k, const Text& Arg) {
    tbl(k.Tbl, k.V, readlines(Arg, k.W), k.W);
    return Next::Choice;
}

namespace {
// A file that holds the user's data is replaced whole; one that cannot be
// written is said, and the old one stays.
void replaceorsay(const World& env, const char* who, const Text& File, const Text& text) {
    // replacefile gives a nonzero error number on failure, which strerror turns into the reason
    // that is printed.
    if (const int err = replacefile(File, text, Replace::Plain, env))
        std::cout << " ... " << who << ": " << File << " not written: " << std::strerror(err) << std::endl;
}
}  // namespace

Next cmd_writetbl(Kavex& k, const Text& Arg) {
    replaceorsay(k.W, "writetbl", Arg, tblfile(k.Tbl));
    return Next::Choice;
}

Next cmd_read(Kavex& k, const Text& Arg) {
    long& wo = k.Loop.Cursor.WORDOFFSET;
    // The shared word cursor is reset so that getword reads the file name and then the item name
    // from the start of the argument.
    wo = 0;
    const Text File = getword(wo, Arg);
    const Text Name = getword(wo, Arg);
    Text text = readfile(k.W, File);
    // Line feeds become blanks so the whole file makes one assignment: a file holding "a", a line
    // feed and "b", read into X, sets "X = a b".
    for (char& ch : text)
        if (ch == EOL) ch = ' ';
    tbl(k.Tbl, k.V, Name + " = " + text, k.W);
    return Next::Choice;
}

Next cmd_write(Kavex& k, const Text& Arg) {
    long& wo = k.Loop.Cursor.WORDOFFSET;
    wo = 0;
    const Text File = getword(wo, Arg);
    const Text Name = getword(wo, Arg);
    replaceorsay(k.W, "write", File, getvalue(k.Tbl, Name));
    return Next::Choice;
}

Next cmd_system(Kavex& k, const Text& Arg) {
    k.W.shell(Arg);
    return Next::Choice;
}

Next cmd_dofile(Kavex& k, const Text& Arg) {
    // The file's text replaces CmdText, and returning TextEntry sends the loop to its input step,
    // which queues those lines; the dofile line itself is echoed first.
    k.Loop.Queue.CmdText = readfile(k.W, Arg);
    echoline(k);
    return Next::TextEntry;
}

Next cmd_comment(Kavex&, const Text&) { return Next::Choice; }

Next cmd_follow(Kavex& k, const Text&) {
    // The same table line as typing Follow on, so the setting is changed through tbl like any
    // other.
    tbl(k.Tbl, k.V, Text("Follow on"), k.W);
    return Next::Choice;
}

Next cmd_print(Kavex& k, const Text&) {
    printcurrent(k);
    return Next::Choice;
}

Next cmd_pause(Kavex& k, const Text&) {
    tbl(k.Tbl, k.V, Text("Pause on"), k.W);
    return Next::Choice;
}

Next cmd_continue(Kavex& k, const Text&) {
    tbl(k.Tbl, k.V, Text("Pause off"), k.W);
    return Next::Choice;
}

Next cmd_flush(Kavex& k, const Text&) {
    // Both the queued lines and the list of runs to show are emptied.
    clearqueue(k.Loop.Queue);
    k.Loop.Runs.Numors.clear();
    return Next::Choice;
}

Next cmd_help(Kavex& k, const Text& Arg) {
    // The lower-cased argument becomes the command, and the lookup step then runs that command's
    // handler with an empty argument, so "help About" runs cmd_about.
    k.Loop.Dispatch.Cmd = tolower(Arg);
    k.Loop.Dispatch.Arg.clear();
    return Next::Lookup;
}

namespace {
// A help picture in a viewer of its own, in the background; none without a
// display (the start said so), nor once the session is ending.
Next picture(Kavex& k, const Text& cmd) {
    // The trailing ampersand lets the shell return at once rather than wait for the viewer to
    // close.
    if (!k.Xv.NoDisplay && !k.W.stopping()) k.W.shell(cmd + "  &");
    return Next::Choice;
}
}  // namespace

Next cmd_about(Kavex& k, const Text&) { return picture(k, AboutCmd); }
Next cmd_commands(Kavex& k, const Text&) { return picture(k, CmdsCmd); }
Next cmd_variables(Kavex& k, const Text&) { return picture(k, VarsCmd); }
Next cmd_files(Kavex& k, const Text&) { return picture(k, FilesCmd); }

}  // namespace kx
