// Normalisation, background, empty-cell subtraction and keeping the empty-cell
// map: the corrections that change the map in work in place.
#include "reduce/correct.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "reduce/mapfiles.h"
#include "util/numtext.h"
#include "util/report.h"

namespace kx {

namespace {

// Halves go up: 2.5 gives 3, and -2.5 gives -2.
double roundhalfup(double x) { return std::floor(0.5 + x); }

// The first number of a table item, or none (the item is absent or holds no number).
std::optional<double> itemnumber(const VarTbl& t, const char* name) {
    // The message names subecs, the only caller in this file.
    const auto n = settingnumbers(t, name, {.least = 1});
    if (!n) {
        std::fprintf(stderr, " ... subecs: %s holds no number\n", name);
        return std::nullopt;
    }
    return n->v[0];
}

}  // namespace

bool normalise(CurrentRun& run, double Aperture, const Num& Attenuators) {
    if (!run.RunMap) return unset("RunMap");
    if (!run.Header) return unset("CountRate");
    const RunHeader& h = *run.Header;
    // With DeadTime d and CountRate c, every pixel is divided by 1 + c·d.
    const double dead = 1.0 + h.CountRate * DeadTime;
    double attap = 1.0;  // transmission runs are taken without attenuator and aperture
    if (h.TransScat != "Transmission") {
        // Atten counts from 0: Atten 0 picks the first factor, and Atten 2.7 gives floor(3.7) = 3,
        // the third.
        const double k = std::floor(1 + h.Atten);
        double att;
        if (Attenuators.size() == 1) {
            att = Attenuators.v[0];  // one factor serves every attenuator number
        } else if (k >= 1 && k <= static_cast<double>(Attenuators.size())) {
            att = Attenuators.v[static_cast<std::size_t>(k) - 1];
        } else {
            std::fprintf(stderr, " ... normalise: Attenuators holds no factor for attenuator number %g\n",
                         h.Atten);
            return false;
        }
        // The aperture factor is checked only for scattering runs; every refusal comes before the
        // map is changed.
        if (Aperture == 0) return refuse("normalise", "domain failure, division by the aperture factor 0");
        attap = att / Aperture;
    }
    if (h.MonCounts == 0) return refuse("normalise", "domain failure, division by the monitor counts 0");
    // With MonCounts 50000, mon is 2, so a pixel of 200 with dead 1 and attap 1 becomes 400.
    const double mon = 100000.0 / h.MonCounts;
    Num& m = *run.RunMap;
    for (double& x : m.v) x = roundhalfup(x / dead * attap * mon);
    // An empty map keeps its type.
    if (!m.empty()) m.type = Elt::Int;
    return true;
}

bool background(CurrentRun& run) {
    if (!run.RunMap) return unset("RunMap");
    const Num& m = *run.RunMap;
    if (m.empty()) return refuse("background", "domain failure, the map holds no pixel (0 / 0)");
    double sum = 0;
    for (double x : m.v) sum += x;
    // The mean of all pixels is stored in the run, not in the table.
    run.BackGround = sum / static_cast<double>(m.size());
    return true;
}

bool subecs(CurrentRun& run, const VarTbl& t, const RefSets& refs) {
    // All three items are read before any is checked, so each missing one is said on standard
    // error.
    const auto BG = itemnumber(t, "BackGround");
    const auto ECT = itemnumber(t, "EmptyCellT");
    const auto ST = itemnumber(t, "SampleT");
    if (!BG || !ECT || !ST) return false;
    if (*ECT == 0) return refuse("subecs", "domain failure, EmptyCellT is 0");
    if (!run.RunMap) return unset("RunMap");
    if (!run.Header) return unset("Dtr");
    const RefSet& set = refs.at(run.Header->Dtr);
    const auto& ecs = set.ECSMap;
    if (!ecs) return unset(("ECSMap" + set.Position).c_str());
    Num& m = *run.RunMap;
    // A single value stands for every pixel.
    if (ecs->size() != 1 && ecs->shape != m.shape)
        return refuse("subecs", "shape failure, the empty-cell map and the map differ in shape");
    const double ratio = *ST / *ECT;
    for (std::size_t i = 0; i < m.size(); ++i) {
        const double e = ecs->v[ecs->size() == 1 ? 0 : i];
        // Both the pixel and the empty cell have the background taken off and are clipped at 0,
        // and the result is never negative. For example, m 50, BG 10, e 30, ST 0.8 and ECT 0.9
        // give 40 − 0.889·20 = 22.2, which rounds to 22.
        m.v[i] = roundhalfup(std::max(0.0, std::max(0.0, m.v[i] - *BG) - ratio * std::max(0.0, e - *BG)));
    }
    if (!m.empty()) m.type = Elt::Int;
    return true;
}

bool saveecs(const CurrentRun& run, RefSets& refs, std::optional<MapFileError>& unwritten, const World& env) {
    // unwritten is cleared first, so only a failed write leaves it set.
    unwritten.reset();
    if (!run.RunMap) return unset("RunMap");
    if (!run.Header) return unset("Dtr");
    // A map that failed to read would replace a good empty-cell file by nothing.
    if (!run.RunMap->isMatrix())
        return refuse("saveecs", "no map in work (the last run could not be read); empty-cell map kept");
    RefSet& set = refs.at(run.Header->Dtr);
    unwritten = writemap(set.ECSFile, *run.RunMap, env);
    if (unwritten) return false;
    // The ECSMap held in memory is replaced only once writemap reports no error; a failed write
    // leaves it as it was.
    set.ECSMap = *run.RunMap;
    return true;
}

}  // namespace kx
