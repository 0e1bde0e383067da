// The bundled sample runs (installation/sample-runs): one consistent set of a
// small-angle measurement that a new user can show, calibrate and analyse.
// The same detector and beam in every run: 64 x 64 pixels of uneven response
// (every 16th column weaker), a dark background, the beam centre at (-2, 1)
// pixels with the detector at position C (Dtr 5 mm) and 20 pixels further
// left at position O (Dtr 155 mm). Direct-beam (transmission) runs are
// noise-free peaks on nothing, so their centre and counts are exact; the
// scattering runs are Poisson draws of their models.
#pragma once

#include <vector>

#include "gen/genrun.h"

namespace kx::gen::samples {

constexpr int R = 64, C = 64;
constexpr double DtrC = 5, DtrO = 155;                 // detector translation, mm
// The beam centre at C, pixels: on pixel corners, so that the direct beam is
// symmetric about it, and where no pixel's distance lies on an edge of the
// radial average's bins (its side would hang on the last bit of the centre).
constexpr double CentreCx = -2, CentreCy = 1;
constexpr double CentreOx = CentreCx - (DtrO - DtrC) / 7.5, CentreOy = CentreCy;
constexpr double BeamCounts = 6000;                      // the direct beam through the empty cell
constexpr double TransA = 0.7, TransB = 0.45;            // the two samples' transmissions
constexpr double AttW = 0.5;                             // the water sample's transmission

// What each run is (the run numbers of the bundle).
enum Run : long {
    TransA1 = 1001,  // direct beam through sample A, position C
    ScatA = 1002,    // sample A
    ScatB = 1003,    // sample B
    TransB1 = 1004,  // direct beam through sample B
    TransEC = 1005,  // direct beam through the empty cell
    ScatEC = 1006,   // the empty cell
    WaterC = 1007,   // water, position C
    TransO = 1008,   // direct beam at position O
    WaterO = 1009,   // water, position O
    Blocked = 1010,  // the beam blocked: the dark background
};

// Every run of the bundle, in run-number order.
std::vector<RunSpec> all();
// One run of the bundle.
RunSpec run(long numor);
// The detector's response of pixel (row i, column j), from 0.
double efficiency(int i, int j);

}  // namespace kx::gen::samples
