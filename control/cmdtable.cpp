// The command table of kavex.
#include "control/cmdtable.h"

#include "control/commands.h"
#include "control/reduction_cmds.h"
#include "control/runs.h"
#include "params/itemcmds.h"

namespace kx {

namespace {

// Handlers that end their pass inside the run steps, or return to the choice step.
template <void (*F)(Kavex&, const Text&)>
Next endspass(Kavex& k, const Text& Arg) {
    F(k, Arg);
    return Next::EndPass;
}
template <void (*F)(Kavex&, const Text&)>
Next thenchoice(Kavex& k, const Text& Arg) {
    F(k, Arg);
    return Next::Choice;
}

Next cmd_pipe(Kavex& k, const Text& Arg) {
    pipeitem(k.Tbl, k.V, Arg, k.W);
    return Next::Choice;
}

// Writes is judged from what kavex itself may write: system and pipe run the
// user's own commands and kavex writes nothing for them; help runs the word
// it names, which carries its own flags; getpeak draws the map page of its
// window; getmaps finishes a set of maps a stopped session was renaming.
constexpr CmdRow kTable[] = {
    {"set", cmd_set, CmdRow::Immediate},
    {"get", cmd_get},
    {"readtbl", cmd_readtbl},
    {"writetbl", cmd_writetbl, CmdRow::Writes},
    {"copy", cmd_item<copy>},
    {"eval", cmd_item<eval>},
    {"index", cmd_item<index>},
    {"read", cmd_read},
    {"write", cmd_write, CmdRow::Writes},
    {"system", cmd_system},
    {"pipe", cmd_pipe},
    {"show", endspass<cmd_show>, CmdRow::Writes},
    {"analyse", endspass<cmd_analyse>, CmdRow::Writes},
    {"dofile", cmd_dofile},
    {"|", cmd_comment},
    {";", cmd_comment},
    {"follow", cmd_follow},
    {"print", cmd_print, CmdRow::Immediate | CmdRow::Writes},
    {"pause", cmd_pause, CmdRow::Immediate},
    {"quit", cmd_quit, CmdRow::Immediate},
    {"continue", cmd_continue, CmdRow::Immediate},
    {"flush", cmd_flush, CmdRow::Immediate},
    {"help", cmd_help},
    {"about", cmd_about},
    {"commands", cmd_commands},
    {"variables", cmd_variables},
    {"files", cmd_files},
    {"clearwater", thenchoice<cmd_clearwater>},
    {"normalise", thenchoice<cmd_normalise>},
    {"background", thenchoice<cmd_background>},
    {"getpeak", thenchoice<cmd_getpeak>, CmdRow::Writes},
    {"saveecs", thenchoice<cmd_saveecs>, CmdRow::Writes},
    {"subecs", thenchoice<cmd_subecs>, CmdRow::Writes},
    {"deteff", thenchoice<cmd_deteff>, CmdRow::Writes},
    {"fitwater", thenchoice<cmd_fitwater>, CmdRow::Writes},
    {"attqmask", thenchoice<cmd_attqmask>, CmdRow::Writes},
    {"makemask", thenchoice<cmd_makemask>, CmdRow::Writes},
    {"getmaps", thenchoice<cmd_getmaps>, CmdRow::Writes},
};

}  // namespace

std::span<const CmdRow> cmdtable() { return kTable; }

Handler findcmd(const Text& word) {
    for (const CmdRow& row : kTable)
        if (word == row.word) return row.run;
    return nullptr;
}

Text immediatewords() {
    // ON and OFF are no commands but a switch's values: a line whose second
    // word is one of them goes to the front too (follow ON).
    Text words = "ON OFF ";
    for (const CmdRow& row : kTable)
        if (row.flags & CmdRow::Immediate) words += toupper(row.word) + ' ';  // the table is lower case
    return words;
}

Text commandwords() {
    Text words;
    for (const CmdRow& row : kTable) words += Text(row.word) + ' ';
    return words;
}

}  // namespace kx
