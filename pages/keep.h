// Keeping the results of the current run as files: the three pages under PS/
// and the I(q) table under RadialShow/ or RadialAnalyse/, as the settings
// PsKeep, PsType, Compress, IqKeepShow and IqKeepAnalyse say.
//
// Each kept file is made in a folder of its own beside its final name (the
// copy or conversion, then the compression) and renamed over that name only
// when every step succeeded, so that a kept file is whole or not there: a
// full disk or a failed command leaves the file of an earlier keep as it was.
#pragma once

#include <vector>

#include "pages/viewers.h"
#include "params/vartbl.h"
#include "world/world.h"
#include "runfile/runfile.h"
#include "util/array.h"

namespace kx {

// A file that could not be kept: the name it would have had, and why.
struct NotKept {
    Text file, reason;
};

// The kept table text: one line per row of Iq, two 15-character real fields.
Text iqtable(const Num& Iq);

// Type is "Show" or "Analyse". Writes Radial<Type>/q<NNNNNN>.qi when
// IqKeep<Type> is "on", then gzips it when Compress is on.
// Its workbench folder, the put, the renames and removals and the commands
// all go through env.
std::vector<NotKept> keepiq(const VarTbl& t, const CurrentRun& run, const Text& Type, const Num& Iq,
                            const World& env);

// Copies (PsType qtf) or converts the pages runmap.qtf, param.qtf, radial.qtf
// to PS/m, PS/p, PS/q + run number text, as PsKeep asks; gzips them when
// Compress is on. A page that xv marks as not drawn is not kept.
std::vector<NotKept> keepps(const VarTbl& t, const CurrentRun& run, const World& env,
                            const XvState& xv = XvState{});

}  // namespace kx
