// The reduction commands: thin handlers that take their inputs from the
// parameter table, call the reduction and store what it gives back in the
// table (and some in the log window). The operations report their own
// failures; a handler whose operation gave nothing stores nothing. A map
// file that could not be written is the handler's to say, on standard output
// and in the log.
#include "control/reduction_cmds.h"

#include <iostream>

#include "control/commands.h"
#include "control/log.h"
#include "pages/colours.h"
#include "pages/drawn.h"
#include "reduce/analyse.h"
#include "reduce/correct.h"
#include "reduce/mapfiles.h"
#include "reduce/peak.h"
#include "reduce/show.h"
#include "reduce/water.h"
#include "util/arrays.h"
#include "util/numtext.h"
#include "util/text.h"

namespace kx {

namespace {

// A map file that could not be written: the command says so on standard
// output and in the log; its maps in memory are as they were, and so are
// their files unless the set is to be finished from its record.
void unwritten(Kavex& k, const char* who, const std::optional<MapFileError>& e) {
    if (!e) return;
    const Text stays = "its record of renames stays: the set is finished from it at the next start or by getmaps; "
                       "no map in memory changed";
    saybeforelog(k, " ... " + Text(who) + ": " + e->file + " not written: " + e->reason + "; " +
                        (e->finishing ? stays : "no map changed"));
    // Where the log line is all that is said, what the user must still do is not lost with the rest.
    if (e->finishing && k.Loop.Windows.FdCNut.saysout) std::cout << " ... " << who << ": " << stays << std::endl;
    tolog(k, "Not written: " + e->file + ": " + e->reason);
}

void pagefooter(Kavex& k, const Text& title) { writefooter(k.Xv, k.W, footer(title)); }

// Two numbers of a setting (a centre or a size); none, with a message, otherwise.
std::optional<std::array<double, 2>> pairof(const Kavex& k, const char* who, const char* item) {
    if (const auto n = settingnumbers(k.Tbl, item, {2, 2})) return std::array<double, 2>{n->v[0], n->v[1]};
    std::cout << " ... " << who << ": " << item << " must hold two numbers" << std::endl;
    return std::nullopt;
}

WaterState waterstate(Kavex& k) {
    if (k.Pg.PSblack.empty()) pscolours(k.Pg);  // the colour texts, once
    return WaterState{k.Run, k.Refs, k.Eff, WaterPage{k.Pg, k.Gr, k.W, &k.Xv, &k.Run}, k.Xv, k.Setup, k.V};
}

void storecoefw(Kavex& k, const std::optional<Num>& CoefW) {
    if (CoefW) tbl(k.Tbl, k.V, coefwline(*CoefW), k.W);
}

}  // namespace

void cmd_clearwater(Kavex& k, const Text&) { clearwater(k.Eff); }

void cmd_normalise(Kavex& k, const Text&) {
    const auto a = normsettings(k.Tbl, "normalise");
    if (a && normalise(k.Run, a->Aperture, a->Attenuators)) tolog(k, ": Normalised");
}

void cmd_background(Kavex& k, const Text&) {
    if (!background(k.Run)) return;
    const Num BackGround = Num::scalar(*k.Run.BackGround, Elt::Real);
    tbl(k.Tbl, k.V, "BackGround = " + format(BackGround), k.W);
    tolog(k, "Background: " + noblanks(format(round(Num::scalar(1, Elt::Int), BackGround))));
}

void cmd_getpeak(Kavex& k, const Text&) {
    const auto Vars = getpeak(k.Run, k.Xv, k.V, k.Setup, k.W);
    if (!Vars) return;
    const Num Centre = Num::vector({(*Vars)[0], (*Vars)[1]}, Elt::Real);
    tolog(k, "Centre: " + squeeze(format(round(Num::scalar(2, Elt::Int), Centre))));
    tbl(k.Tbl, k.V, "Centre = " + squeeze(format(Centre)), k.W);
    const Text Peak = numberword((*Vars)[2], Elt::Real);
    tolog(k, "Peak: " + Peak);
    tbl(k.Tbl, k.V, "Peak = " + Peak, k.W);
}

void cmd_saveecs(Kavex& k, const Text&) {
    std::optional<MapFileError> e;
    if (!saveecs(k.Run, k.Refs, e, k.W)) unwritten(k, "saveecs", e);
}

void cmd_subecs(Kavex& k, const Text&) {
    // A refused subtraction leaves the map as it was: it is not shown as "Data - Empty Cell".
    if (!subecs(k.Run, k.Tbl, k.Refs)) return;
    pagefooter(k, TxtRDmEC);
    const auto CentreEC = pairof(k, "subecs", "CentreEC");
    if (!CentreEC) return;
    ShowState s{k.Run, k.Xv, k.Gr, k.Tbl, k.Setup, k.Pic, k.V, k.W};
    showsubecs(s, *CentreEC);
}

void cmd_deteff(Kavex& k, const Text&) {
    pagefooter(k, TxtDetEff);
    const auto arg = waterargs(k.Tbl, "deteff");
    if (!arg) return;
    WaterState s = waterstate(k);
    storecoefw(k, deteff(s, *arg, k.Run.Iq));
    unwritten(k, "deteff", s.Unwritten);
}

void cmd_fitwater(Kavex& k, const Text&) {
    pagefooter(k, TxtFitW);
    WaterState s = waterstate(k);
    const int Norm = 0;
    storecoefw(k, fitwater(s.page, Norm, k.Run.Iq));
}

void cmd_attqmask(Kavex& k, const Text&) {
    const auto arg = waterargs(k.Tbl, "attqmask");
    if (!arg) return;
    WaterState s = waterstate(k);
    storecoefw(k, attqmask(s, *arg, k.Run.Iq));
    unwritten(k, "attqmask", s.Unwritten);
}

void cmd_makemask(Kavex& k, const Text&) {
    const auto Centre = pairof(k, "makemask", "Centre");
    const auto SizeBS = pairof(k, "makemask", "SizeBS");
    if (!Centre || !SizeBS) return;
    WaterState s = waterstate(k);
    makemask(s, *Centre, *SizeBS);
    unwritten(k, "makemask", s.Unwritten);
}

void cmd_getmaps(Kavex& k, const Text&) { getmaps(k.Refs, k.Eff, k.Run, k.W); }

}  // namespace kx
