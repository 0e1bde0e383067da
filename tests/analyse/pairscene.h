// The sample pair that the analyse tests measure: a direct beam through the
// sample and its scattering run (40 x 40, beam centre off the middle), the
// reference maps of position C, and the settings they are analysed with.
#pragma once

#include <cmath>
#include <vector>

#include "lib/pairref.h"
#include "gen/genrun.h"

namespace pairscene {

constexpr int R = 40, C = 40;
constexpr double CxPix = -0.7, CyPix = 0.4;  // the direct beam, pixels from the detector middle
constexpr double BackGround = 500, CoefW1 = 0.8;  // the settings "BackGround = 500", "CoefWC = 0.8 ..."

// One value per pixel from a rule on (row, column), counted from 0.
template <class F>
std::vector<double> pixels(F f) {
    std::vector<double> v(R * C);
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < C; ++j) v[i * C + j] = f(i, j);
    return v;
}

// Lambda 6, Det 2, attenuator 0, 60 s, 250 000 monitor counts; TotalCounts is
// the map's sum, as a real run reports it.
inline kx::gen::RunSpec spec(long numor, const kx::Num& map, std::array<double, 2> beamstop, double dtr = 5) {
    kx::gen::RunSpec r;
    r.Numor = numor;
    r.Header.Lambda = 6;
    r.Header.Det = 2;
    r.Header.Dtr = dtr;
    r.Header.Atten = 0;
    r.Header.BeamStop = beamstop;
    r.Header.TotalCounts = kx::gen::total(map);
    r.Header.RunTime = 60;
    r.Header.MonCounts = 250;
    r.Map = map;
    return r;
}

// The beam stop out of the beam makes a transmission run.
inline kx::gen::RunSpec directbeam(long numor, double dtr = 5) {
    return spec(numor, kx::gen::counts(kx::gen::poisson(kx::gen::gaussmap(R, C, CxPix, CyPix, 1.6, 400, 1), numor)),
                {120, 120}, dtr);
}
inline kx::gen::RunSpec sample(long numor, double dtr = 5) {
    return spec(numor, kx::gen::counts(kx::gen::poisson(kx::gen::isomap(R, C, CxPix, CyPix, 800, 8, 3, 4), numor)),
                {10, 2}, dtr);
}

// An empty-cell transmission that makes the sample let about 70 % through.
inline double emptycell(const kx::gen::RunSpec& direct) {
    const double N = kx::gen::total(direct.Map) * 400 / (1 + kx::gen::total(direct.Map) / 60 * 2.06e-6);
    return std::round(N / (1 - N * 2.06e-6 / 60) / 0.7);
}

inline std::vector<double> ecs() { return pixels([](int i, int j) { return 1000 + 10 * ((i + j) % 5); }); }
inline std::vector<double> ref() { return pixels([](int i, int j) { return 1 + 0.05 * std::sin(i) * std::cos(j); }); }
inline std::vector<double> wmask() {
    return pixels([](int i, int j) { return (std::abs(i - 20) < 3 && std::abs(j - 19) < 3) || j == 0 ? 0 : 1; });
}
inline std::vector<double> effdet() {
    return pixels([](int i, int j) { return i == 39 || (i == 5 && j == 7) ? 0 : 0.9 + 0.004 * j; });
}

// What the scattering run must give with these maps and settings, for the
// centre and transmissions that analyse stored.
inline pairref::Result expected(const kx::gen::RunSpec& scat, double cx, double cy, double sampleT, double emptycellT) {
    pairref::Inputs in;
    in.rows = R;
    in.cols = C;
    in.counts = scat.Map.v;
    in.totalcounts = scat.Header.TotalCounts;
    in.runtime = 60;
    in.moncounts = 250;
    in.attfactor = 1;  // attenuator number 0
    in.bg = BackGround;
    in.sampleT = sampleT;
    in.emptycellT = emptycellT;
    in.ecs = ecs();
    in.ref = ref();
    in.wmask = wmask();
    in.effdet = effdet();
    in.coefw1 = CoefW1;
    in.cx = cx;
    in.cy = cy;
    in.det = 2;
    in.lambda = 6;
    return pairref::reckon(in);
}

}  // namespace pairscene
