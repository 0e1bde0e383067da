// The header values and count maps of the bundled sample runs, made the same
// way every time so that the files in installation/sample-runs can be rebuilt.
#include "gen/samples.h"

#include <cmath>
#include <functional>
#include <stdexcept>

namespace kx::gen::samples {

namespace {

constexpr double Dark = 2;         // dark counts per pixel
constexpr double ShadowR = 4;      // beam-stop shadow, pixels
constexpr double BeamSigma = 2.5;  // width of the direct beam, pixels

// Scattering of the empty cell, the water and the two samples at r pixels from the beam.
double cell(double r) { return 40 / (1 + (r / 30) * (r / 30)); }
double water(double r) { return 600 / (1 + (r / 200) * (r / 200)); }
double sampleA(double r) { return 2000 / (1 + (r / 5) * (r / 5)); }
double sampleB(double r) { return 1200 * std::exp(-r * r / 150) + 20; }

// A map of R x C values from f(row, column, r), r the distance from the beam centre.
Num map(double cx, double cy, const std::function<double(int, int, double)>& f) {
    std::vector<double> v(R * C);
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < C; ++j) {
            const double x = j + 0.5 - C / 2.0, y = i + 0.5 - R / 2.0;
            v[i * C + j] = f(i, j, std::hypot(x - cx, y - cy));
        }
    return Num::matrix(R, C, std::move(v));
}

// A scattering run: the dark counts, and outside the beam stop's shadow the
// scattering seen through the detector's response; counted with Poisson noise.
Num scattering(long numor, double cx, double cy, double (*scatter)(double, double), double trans) {
    return poisson(map(cx, cy, [&](int i, int j, double r) {
                       return Dark + (r < ShadowR ? 0 : efficiency(i, j) * scatter(r, trans));
                   }),
                   std::uint32_t(numor));
}

// The direct beam, attenuated: a peak on nothing, counted exactly.
Num directbeam(double cx, double cy, double total) {
    const double peak = total / (2 * M_PI * BeamSigma * BeamSigma);
    return counts(map(cx, cy, [&](int, int, double r) {
        return peak * std::exp(-r * r / (2 * BeamSigma * BeamSigma));
    }));
}

RunSpec spec(long numor, const char* sample, double dtr, bool transmission, Num m) {
    RunSpec s;
    s.Numor = numor;
    RunHeader& h = s.Header;
    h.User = "kavex";
    h.Date = "01-Mar-27";
    h.Experiment = "kavex sample set";
    h.Sample = sample;
    h.Lambda = 6;
    h.Det = 2;
    h.Dtr = dtr;
    // The beam stop stays on the beam (the centre is BeamStop - (Dtr, 0) mm);
    // moved out of it by 120 mm for a transmission run.
    h.BeamStop = {(dtr == DtrC ? CentreCx : CentreOx) * 7.5 + dtr + (transmission ? 120 : 0), CentreCy * 7.5};
    h.Atten = transmission ? 1 : 0;
    h.RunTime = 600;
    h.MonCounts = 250;
    h.TotalCounts = total(m);
    s.Map = std::move(m);
    return s;
}

}  // namespace

double efficiency(int, int j) { return j % 16 == 7 ? 0.8 : 1.0; }

RunSpec run(long numor) {
    const double cx = CentreCx, cy = CentreCy, ox = CentreOx, oy = CentreOy;
    switch (numor) {
        case TransA1: return spec(numor, "polymer 2% in D2O", DtrC, true, directbeam(cx, cy, BeamCounts * TransA));
        case ScatA:
            return spec(numor, "polymer 2% in D2O", DtrC, false,
                        scattering(numor, cx, cy, [](double r, double t) { return t * cell(r) + sampleA(r); }, TransA));
        case ScatB:
            return spec(numor, "silica spheres", DtrC, false,
                        scattering(numor, cx, cy, [](double r, double t) { return t * cell(r) + sampleB(r); }, TransB));
        case TransB1: return spec(numor, "silica spheres", DtrC, true, directbeam(cx, cy, BeamCounts * TransB));
        case TransEC: return spec(numor, "empty cell", DtrC, true, directbeam(cx, cy, BeamCounts));
        case ScatEC:
            return spec(numor, "empty cell", DtrC, false,
                        scattering(numor, cx, cy, [](double r, double) { return cell(r); }, 1));
        case WaterC:
            return spec(numor, "water 1mm", DtrC, false,
                        scattering(numor, cx, cy, [](double r, double) { return water(r); }, 1));
        case TransO: return spec(numor, "empty cell", DtrO, true, directbeam(ox, oy, BeamCounts));
        case WaterO:
            return spec(numor, "water 1mm", DtrO, false,
                        scattering(numor, ox, oy, [](double r, double) { return water(r); }, 1));
        case Blocked:
            return spec(numor, "beam blocked", DtrC, false,
                        poisson(map(cx, cy, [](int, int, double) { return Dark; }), std::uint32_t(numor)));
    }
    throw std::invalid_argument("no sample run " + std::to_string(numor));
}

std::vector<RunSpec> all() {
    std::vector<RunSpec> v;
    for (long n = TransA1; n <= Blocked; ++n) v.push_back(run(n));
    return v;
}

}  // namespace kx::gen::samples
