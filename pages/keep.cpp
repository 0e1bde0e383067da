// Keeping pages and I(q) tables of the current run.
#include "pages/keep.h"

#include <sys/stat.h>

#include <iostream>

#include "util/numtext.h"
#include "util/sys.h"
#include "util/text.h"

namespace kx {

namespace {

bool setting_on(const VarTbl& t, const Text& name) { return noblanks(getvalue(t, name)) == "on"; }
bool compress_on(const VarTbl& t) { return tolower(noblanks(getvalue(t, "Compress"))) == "on"; }

// The run number text of the current run; false (with the notice) when unset.
bool numort(const CurrentRun& run, Text& NumorT) {
    if (!run.Numor) {
        std::cerr << "undefined value (Numor) used\n";
        return false;
    }
    NumorT = numortext(*run.Numor);
    return true;
}

bool isdir(const Text& dir) {
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Text iqtable(const Num& Iq) {
    Num real = Iq;
    real.type = Elt::Real;
    if (real.empty()) return Text();
    if (!real.isMatrix()) real.shape = {real.size() / 2, 2};
    Text out;
    for (const Text& row : formatrows(real).rows) out += row + "\n";
    return out;
}

void keepiq(const VarTbl& t, const CurrentRun& run, const Text& Type, const Num& Iq) {
    Text NumorT;
    if (!numort(run, NumorT)) return;
    const bool Comp = compress_on(t);
    if (!setting_on(t, "IqKeep" + Type)) return;
    const Text File = "Radial" + Type + "/q" + NumorT + ".qi";
    if (!isdir("Radial" + Type)) {
        std::cerr << " ... keepiq: no directory Radial" << Type << ", " << File << " not kept\n";
        return;
    }
    writefile(File, iqtable(Iq));
    if (Comp) shell("gzip -f  " + File);
}

void keepps(const VarTbl& t, const CurrentRun& run) {
    Text NumorT;
    if (!numort(run, NumorT)) return;
    Text Suff1 = ".qtf", Cmd1 = "cat ";
    if (noblanks(getvalue(t, "PsType")) != Suff1.substr(1)) {
        Suff1 = ".ps";
        Cmd1 = "qtf2ps ";
    }
    const bool Comp = compress_on(t);
    const Text Keep = noblanks(getvalue(t, "PsKeep"));

    struct Page { const char* word; const char* file; const char* prefix; };
    static const Page pages[] = {
        {"Ixy", " runmap.qtf > ", "PS/m"},
        {"Param", " param.qtf > ", "PS/p"},
        {"Iq", " radial.qtf > ", "PS/q"},
    };
    for (const Page& p : pages) {
        if (Keep != "All" && Keep != p.word) continue;
        const Text File = p.prefix + NumorT + Suff1;
        shell(Cmd1 + p.file + File);
        if (Comp) shell("gzip -f  " + File);
    }
}

}  // namespace kx
