// Keeping pages and I(q) tables of the current run.
#include "pages/keep.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "world/world.h"
#include "util/numtext.h"
#include "util/report.h"
#include "util/shelltext.h"
#include "util/tempname.h"
#include "util/text.h"

namespace kx {

namespace {

// The run number text of the current run; false (with the notice) when unset.
bool numort(const CurrentRun& run, Text& NumorT) {
    if (!run.Numor) return unset("Numor");
    NumorT = numortext(*run.Numor);
    return true;
}

// A folder of its own inside dir in which one kept file, base, is made; it
// goes when the keeping is done, with what the making left in it (the file,
// before or after its compression). It is locked while it is there, so that
// another session's start leaves it, and removed through its own descriptor
// and that of the folder it was made in, never by a path that may have
// changed since.
class Workbench {
public:
    Workbench(const World& env, const Text& dir, const Text& base) : env_(env), base_(base) {
        err_ = env.tempdir(workbenchtemplate(dir), bench_);
    }
    ~Workbench() {
        if (bench_.path.empty()) return;
        int err = 0;
        for (const Text& n : {base_, base_ + ".gz"})
            if (!err && env_.look(bench_.path + "/" + n, false).kind != FileInfo::Kind::None)
                if ((err = env_.removeat(bench_.self.fd(), n)) == ENOENT) err = 0;  // the look went elsewhere
        if (!err) err = env_.removedirat(bench_.folder.fd(), bench_.name);
        // The file is kept (or said as not kept) whether or not this goes;
        // one left behind is said, and the next start removes it.
        if (err) std::cout << " ... keep: " << bench_.path << " not removed: " << std::strerror(err) << std::endl;
    }
    Workbench(const Workbench&) = delete;
    Workbench& operator=(const Workbench&) = delete;
    const Text& path() const { return bench_.path; }
    int err() const { return err_; }

private:
    const World& env_;
    Text base_;
    TempFolder bench_;
    int err_ = 0;
};

// Runs one command that makes a kept file; its failure as a reason: the last
// line it wrote to standard error, with the workbench's name of the file
// given as its final one, or its status.
std::optional<Text> runmaking(const World& env, const Text& program, const Text& cmd, const Text& temp,
                              const Text& final) {
    Text err;
    const int status = env.shellerr(cmd, err);
    if (status == 0) return std::nullopt;
    Text said = lastline(err);
    for (std::size_t p; (p = said.find(temp)) != Text::npos;) said.replace(p, temp.size(), final);
    return failedstatus(program, status, said);
}

// Keeps dir/base: make writes it under the workbench name it is given (and
// gives the reason when it could not), gzip compresses it when Comp, and the
// result is renamed over its final name, dir/base or dir/base.gz.
std::optional<NotKept> keepfile(const World& env, const Text& dir, const Text& base, bool Comp,
                                const std::function<std::optional<Text>(const Text& temp, const Text& final)>& make) {
    const Text final = dir + "/" + base;
    const Text kept = Comp ? final + ".gz" : final;
    if (env.look(dir, true).kind != FileInfo::Kind::Folder) return NotKept{kept, "no directory " + dir};
    const Workbench bench(env, dir, base);
    if (bench.path().empty()) return NotKept{kept, std::strerror(bench.err())};
    const Text temp = bench.path() + "/" + base;
    if (auto why = make(temp, final)) return NotKept{kept, *why};
    if (Comp) {
        if (auto why = runmaking(env, "gzip", "gzip -f  " + shellword(temp), temp, final)) return NotKept{kept, *why};
    }
    if (const int err = env.rename(Comp ? temp + ".gz" : temp, kept)) return NotKept{kept, std::strerror(err)};
    // The compressor used to take the uncompressed copy away: one of an earlier keep goes too.
    // One that cannot go stays beside the new keep, and is said.
    if (const int err = Comp ? env.remove(final) : 0; err && err != ENOENT)
        std::cout << " ... keep: " << final << " not removed: " << std::strerror(err) << "; it is an earlier copy, "
                  << kept << " is this keep" << std::endl;
    return std::nullopt;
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

std::vector<NotKept> keepiq(const VarTbl& t, const CurrentRun& run, const Text& Type, const Num& Iq,
                            const World& env) {
    Text NumorT;
    if (!numort(run, NumorT)) return {};
    const bool Comp = switchon(t, "Compress", true);
    if (!switchon(t, "IqKeep" + Type)) return {};
    const Text table = iqtable(Iq);
    const auto failed = keepfile(env, "Radial" + Type, "q" + NumorT + ".qi", Comp,
                                 [&](const Text& temp, const Text&) -> std::optional<Text> {
                                     if (const int err = env.putfile(temp, table, Put::Truncate))
                                         return std::strerror(err);
                                     return std::nullopt;
                                 });
    if (!failed) return {};
    return {*failed};
}

std::vector<NotKept> keepps(const VarTbl& t, const CurrentRun& run, const World& env, const XvState& xv) {
    Text NumorT;
    if (!numort(run, NumorT)) return {};
    Text Suff1 = ".qtf", Cmd1 = "cat ";
    if (noblanks(getvalue(t, "PsType")) != Suff1.substr(1)) {
        Suff1 = ".ps";
        Cmd1 = "qtf2ps ";
    }
    const bool Comp = switchon(t, "Compress", true);
    const Text Keep = noblanks(getvalue(t, "PsKeep"));

    std::vector<NotKept> failed;
    for (const PageRow& p : kPages) {
        if (Keep != "All" && Keep != p.keep) continue;
        // A page that could not be made was said so; what its working file
        // holds now is empty or another run's.
        if (!xv.NotDrawn[slotof(p.slot)].empty()) continue;
        const Text program = Cmd1.substr(0, Cmd1.size() - 1);
        const auto f = keepfile(env, "PS", p.prefix + NumorT + Suff1, Comp, [&](const Text& temp, const Text& final) {
            return runmaking(env, program, Cmd1 + " " + p.page + " > " + shellword(temp), temp, final);
        });
        if (f) failed.push_back(*f);
    }
    return failed;
}

}  // namespace kx
