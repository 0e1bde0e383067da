// The analyse driver: one transmission/scattering pair after another, every
// setting and reference map checked before the scattering map is changed.
#include "reduce/analyse.h"

#include <cmath>
#include <iostream>
#include <optional>

#include "pages/drawn.h"
#include "pages/iqpage.h"
#include "pages/mappic.h"
#include "params/itemcmds.h"
#include "reduce/correct.h"
#include "reduce/geometry.h"
#include "reduce/peak.h"
#include "reduce/radial.h"
#include "util/numtext.h"
#include "util/report.h"
#include "util/text.h"

namespace kx {

namespace {

constexpr int Bins = 300;

// Every refusal goes to standard output with the pair's own messages, so
// the user sees in one place why a pair was dropped.
void say(const char* who, const Text& what) { std::cout << " ... " << who << ": " << what << std::endl; }
bool refusal(const char* who, const Text& why) {
    say(who, why);
    return false;
}
bool refusal(const Text& why) { return refusal("analyse", why); }


void traceshape(int V, const CurrentRun& run) {
    const Num& m = *run.RunMap;
    if (m.isMatrix())
        vshow(V, Num::vector({double(m.rows()), double(m.cols())}, Elt::Int));
    else
        vshow(V, Num::vector({double(m.size())}, Elt::Int));
}

// Read one run of the pair and check it is of the type wanted. The raw map
// and the parameter page are shown before the type is checked, so that the
// user sees the run that was refused.
bool readchecked(AnalyseState& s, const Text& Path, long numor, bool wanttrans) {
    const Text NumorT = numberword(double(numor), Elt::Int);
    s.run.Numor = numor;
    readnumor(s.run, s.V, Path, s.env);
    traceshape(s.V, s.run);
    if (!s.run.RunMap->isMatrix() || !s.run.Header) {
        std::cout << " ... analyse: numor " << NumorT << (wanttrans ? " bad transmission data" : " bad scattering data")
                  << std::endl;
        return false;
    }
    showmap(s.xv, s.V, s.run, "R", *s.run.RunMap, s.env);
    showparam(s.xv, s.V, s.run, s.env);
    const Text& type = s.run.Header->TransScat;
    if (wanttrans && type != "Transmission") {
        std::cout << " ... numor " << NumorT << " is scattering data, should be transmission." << std::endl;
        return false;
    }
    if (!wanttrans && type != "Scattering") {
        std::cout << " ... numor " << NumorT << " is transmission data, should be scattering." << std::endl;
        return false;
    }
    return true;
}

}  // namespace

std::optional<NormArgs> normsettings(const VarTbl& t, const char* who) {
    NormArgs a;
    a.Attenuators = *settingnumbers(t, "Attenuators");
    a.Attenuators.type = Elt::Real;
    const Num no = *settingnumbers(t, "ApertureNo");
    const auto found = settingnumbers(t, "Apertures", {.least = 1});
    if (!found) return refusal(who, "Apertures holds no number"), std::nullopt;
    const Num& aps = *found;
    if (aps.size() == 1) {
        a.Aperture = aps.v[0];  // one aperture factor serves every aperture number
        return a;
    }
    if (no.size() != 1) return refusal(who, "ApertureNo must hold one number"), std::nullopt;
    const double k = std::floor(no.v[0]);
    if (!(k >= 1 && k <= double(aps.size())))
        return refusal(who, "ApertureNo " + numberword(k, Elt::Int) + " names no aperture of Apertures"), std::nullopt;
    a.Aperture = aps.v[std::size_t(k) - 1];
    return a;
}

namespace {

// normalise between the two pairs of "att:" lines (the count of attenuation factors).
bool normalised(CurrentRun& run, const NormArgs& a) {
    const Text count = format(Num::scalar(double(a.Attenuators.size()), Elt::Int));
    std::cout << "att:\n" << count << std::endl;
    const bool ok = normalise(run, a.Aperture, a.Attenuators);
    std::cout << "att:\n" << count << std::endl;
    return ok;
}

// The transmission run of a pair: read, checked and normalised; its peak
// gives the beam centre (Centre) and the sample transmission (Peak, SampleT).
std::optional<std::array<double, 2>> transmission(AnalyseState& s, const Text& Path, long numor) {
    if (!readchecked(s, Path, numor, true)) return std::nullopt;
    const auto norm = normsettings(s.t, "analyse");
    if (!norm || !normalised(s.run, *norm)) return std::nullopt;
    const auto Vars = getpeak(s.run, s.xv, s.V, s.setup, s.env);
    if (!Vars) {
        refusal("numor " + numberword(double(numor), Elt::Int) + " gives no beam centre");
        return std::nullopt;
    }
    const std::array<double, 2> Centre{(*Vars)[0], (*Vars)[1]};
    const Text Peak = numberword((*Vars)[2], Elt::Real);
    tbl(s.t, s.V, "Centre = " + squeeze(format(Num::vector({Centre[0], Centre[1]}, Elt::Real))), s.env);
    tbl(s.t, s.V, "Peak = " + Peak, s.env);
    tbl(s.t, s.V, "SampleT = " + Peak, s.env);
    return Centre;
}

// A reference map of the run's shape, or one value for every pixel, can be used.
bool fits(const Num& m, const Text& name, const Num& map) {
    if (m.size() == 1 || m.shape == map.shape) return true;
    return refusal(name + " and the map of the run differ in shape (shape failure)");
}

double at(const Num& m, std::size_t i) { return m.v[m.size() == 1 ? 0 : i]; }

// What getmaps leaves for a map file that was not there (or held nothing).
bool nomapfile(const Num& m) { return m.size() == 1 && m.v[0] == 0; }

// A reference map the pair needs, said when it is missing: unset (no command
// made it, no getmaps read it), or what getmaps left for a file that held no
// map. With such a water reference, water mask or detector efficiency no
// pixel is used, or every used one is divided by 0, so the pair is refused.
bool havemap(const std::optional<Num>& m, const char* name, const Text& what, const Text& file, const Text& maker) {
    if (!m) {
        unset(name);
        return refusal("no " + what + ": " + maker + " makes it, getmaps reads " + file);
    }
    if (nomapfile(*m)) return refusal("no " + what + ": getmaps found no map in " + file + "; " + maker + " makes it");
    return true;
}

// The numbers of a table item the pair needs; when it holds none, said with what sets it.
std::optional<Num> needitem(const VarTbl& t, const Text& name, const Text& how) {
    auto n = settingnumbers(t, name, {.least = 1});
    if (!n) refusal(name + " holds no number: " + how);
    return n;
}

// What the scattering run is divided by: the position's reference set and the
// sample transmission. Everything is checked before the map is touched, so a
// pair that cannot be done leaves the map as read.
struct Reference {
    double CoefW1 = 0, Att = 0;
    Num RefMap, WMask, EffDet;
};

std::optional<Reference> reference(AnalyseState& s) {
    const RunHeader& h = *s.run.Header;
    const Num& map = *s.run.RunMap;
    const RefSet& set = s.refs.at(h.Dtr);
    const Text atpos = " at " + set.Position, ofpos = " of position " + set.Position;
    copy(s.t, s.V, set.EmptyCellTItem + " EmptyCellT", s.env);
    // Every item and map the calibration makes for the pair is looked at, in
    // the order the calibration makes them, and each one missing is said
    // with what makes it; then the pair is refused.
    bool ok = needitem(s.t, "BackGround", "set by background on the blocked beam's normalised run").has_value();
    const Num ECT = *settingnumbers(s.t, "EmptyCellT");
    if (ECT.empty()) {
        refusal(set.EmptyCellTItem + " holds no number: getpeak on the empty cell's normalised direct beam" + atpos +
                ", then copy Peak " + set.EmptyCellTItem);
        ok = false;
    }
    const Text ecs = "empty-cell map" + ofpos;
    if (!set.ECSMap) {
        unset(("ECSMap" + set.Position).c_str());
        refusal("no " + ecs + ": saveecs on the empty cell's run" + atpos + " makes it, getmaps reads " + set.ECSFile);
        ok = false;
    } else if (nomapfile(*set.ECSMap)) {
        // A missing empty-cell map stands for 0 at every pixel: the pair goes on, but not unsaid.
        say("analyse", "no " + ecs + ": getmaps found no map in " + set.ECSFile +
                ", so the empty cell is taken as 0; saveecs on the empty cell's run" + atpos + " makes it");
    }
    const auto CoefW = needitem(s.t, set.CoefWItem, "deteff on water" + atpos + ", then copy CoefW " + set.CoefWItem);
    ok = CoefW && ok;
    ok = havemap(set.RefMap, ("RefMap" + set.Position).c_str(), "water reference map" + ofpos, set.RefFile,
                 "deteff or attqmask on water" + atpos) && ok;
    ok = havemap(set.WMask, ("WMask" + set.Position).c_str(), "water mask" + ofpos, set.WMaskFile,
                 "deteff, attqmask or makemask" + atpos) && ok;
    ok = havemap(s.eff.EffDet, "EffDet", "detector efficiency", DetectorFile, "deteff on water") && ok;
    if (!ok) return std::nullopt;
    const Text& pos = set.Position;
    if (!fits(*set.RefMap, "RefMap" + pos, map) || !fits(*set.WMask, "WMask" + pos, map) ||
        !fits(*s.eff.EffDet, "EffDet", map) || !fits(*set.ECSMap, "ECSMap" + pos, map))
        return std::nullopt;
    Reference r;
    r.CoefW1 = CoefW->v[0];
    r.RefMap = *set.RefMap;
    r.WMask = *set.WMask;
    r.EffDet = *s.eff.EffDet;
    // eval leaves Att as it was when it cannot divide: a stale Att of the
    // previous pair must not be used for this one.
    if (ECT.size() != 1 || ECT.v[0] == 0)
        return refusal("EmptyCellT (from " + set.EmptyCellTItem + ") must be one number other than 0"), std::nullopt;
    eval(s.t, s.V, "SampleT / EmptyCellT Att", s.env);
    const auto Att = settingnumbers(s.t, "Att", {1, 1});
    if (!Att || !(Att->v[0] > 0))
        return refusal("the sample transmission Att must be above 0 (domain failure of its logarithm)"), std::nullopt;
    r.Att = Att->v[0];
    if (h.Det == 0) return refusal("Det is 0 (domain failure of the scattering angle)"), std::nullopt;
    return r;
}

// The scattering map corrected: normalised, the empty cell subtracted, and
// divided pixel by pixel by the water reference, the detector efficiency and
// the sample's attenuation at that pixel's angle; Mask becomes the pixels
// that both the efficiency map and the water mask use.
// The divisor does not depend on the counts, so it is made and checked first:
// a pair refused here leaves the map as read.
bool correct(AnalyseState& s, const std::array<double, 2>& Centre, const Reference& r, const NormArgs& norm) {
    const RunHeader& h = *s.run.Header;
    const std::size_t R = s.run.RunMap->rows(), C = s.run.RunMap->cols();
    const Num N = distmap({Centre[0], Centre[1], s.setup.PixelSize}, {R, C});
    Num EffMask = r.EffDet;
    for (double& x : EffMask.v) x = x != 0;
    EffMask.type = Elt::Bool;
    Num Mask = Num::matrix(R, C, {}, Elt::Bool);
    std::vector<double> divisor(R * C);
    for (std::size_t i = 0; i < R * C; ++i) {
        const double AttMap = attenuationexp(r.Att, scatterangle(N.v[i], s.setup.PixelSize, h.Det));
        Mask.v[i] = at(EffMask, i) == 1 && at(r.WMask, i) == 1;
        divisor[i] = (1 - Mask.v[i]) + r.CoefW1 * at(r.RefMap, i) * AttMap * at(r.EffDet, i);
        if (divisor[i] == 0 || !std::isfinite(divisor[i]))
            return refusal("domain failure: the water reference gives 0 at pixel " + numberword(double(i + 1), Elt::Int) +
                          " (check " + s.refs.at(h.Dtr).CoefWItem + " and the reference maps)");
    }
    if (!normalised(s.run, norm)) return false;
    if (!subecs(s.run, s.t, s.refs)) return false;
    s.eff.EffMask = EffMask;
    s.run.Mask = Mask;
    Num& map = *s.run.RunMap;
    for (std::size_t i = 0; i < R * C; ++i) map.v[i] /= divisor[i];
    map.type = Elt::Real;
    return true;
}

// The scattering run of a pair: read and checked, its reference set checked,
// corrected, averaged radially around Centre over the masked pixels into Iq,
// and drawn (the corrected map, the parameter page with the footer of
// analysed data, the I(q) page).
bool scattering(AnalyseState& s, const Text& Path, long numor, const std::array<double, 2>& Centre) {
    if (!readchecked(s, Path, numor, false)) return false;
    const auto r = reference(s);
    if (!r) return false;
    const auto norm = normsettings(s.t, "analyse");
    if (!norm || !correct(s, Centre, *r, *norm)) return false;
    const RunHeader& h = *s.run.Header;
    const RadialAverage Radial = radial(Bins, Centre, *s.run.RunMap, *s.run.Mask, s.setup.PixelSize);
    std::cerr << Radial.Notice;
    if (!Radial.Curve) return false;
    const auto Iq = qscale({h.Lambda, h.Det}, *Radial.Curve, s.setup.PixelSize);
    if (!Iq) return false;
    s.run.Iq = *Iq;
    // The footer of analysed data; a copy that fails is said by the parameter page.
    const auto cpfault = makestep(s.env, "cp paramfoota.qtf paramfoot.qtf");
    s.xv.FooterFault = cpfault ? *cpfault : Text();
    if (cpfault) std::cout << " ... analyse: paramfoot.qtf not written: " << *cpfault << std::endl;
    Num picture = *s.run.RunMap;
    for (std::size_t i = 0; i < picture.size(); ++i) picture.v[i] = std::floor(0.5 + 100000 * picture.v[i] * s.run.Mask->v[i]);
    picture.type = Elt::Int;
    showmap(s.xv, s.pic, s.V, s.run, "R", picture, s.env);
    showparam(s.xv, s.V, s.run, s.env);
    showiq(s.xv, s.V, s.gr, s.run, "H2O", *Iq, s.env);
    return true;
}

}  // namespace

int analyse(AnalyseState& s, const Text& Path, const Num& Numors) {
    int R = 0;
    const std::size_t Samples = Numors.size() / 2;
    for (std::size_t I = 0; I < Samples; ++I) {
        const auto Centre = transmission(s, Path, long(Numors.v[I]));
        if (!Centre || !scattering(s, Path, long(Numors.v[Samples + I]), *Centre)) return R;
        R = 1;
    }
    return R;
}

}  // namespace kx
