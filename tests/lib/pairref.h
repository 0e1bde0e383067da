// An independent reckoning of what one analysed pair must give, for checking
// the product: the scattering counts normalised, freed of background and empty
// cell, divided by the water reference with the attenuation in the sample,
// and ring-averaged over the pixels that both masks keep. Written from the
// description of the reduction, apart from the product code.
#pragma once

#include <cmath>
#include <vector>

#include "lib/ringref.h"

namespace pairref {

struct Inputs {
    int rows = 0, cols = 0;
    std::vector<double> counts;  // the scattering run's raw counts, row-major
    double totalcounts = 0, runtime = 1, moncounts = 1;  // header values (MonCounts in thousands)
    double attfactor = 1, aperture = 1;                  // the run's attenuator factor, the aperture factor
    double bg = 0, sampleT = 1, emptycellT = 1;          // table items as stored
    std::vector<double> ecs, ref, wmask, effdet;         // one per pixel
    double coefw1 = 1;
    double cx = 0, cy = 0, pix = 7.5, det = 1, lambda = 1;  // centre in mm
};

struct Result {
    std::vector<double> map;  // the corrected map
    std::vector<int> mask;    // 1 = used
    std::vector<ringref::Row> iq;  // r in pixels turned into q
};

inline Result reckon(const Inputs& in) {
    const int n = in.rows * in.cols;
    Result out;
    out.map.resize(n);
    out.mask.resize(n);
    const double dead = 1 + (in.totalcounts / in.runtime) * 2.06e-6;
    const double att = in.sampleT / in.emptycellT;
    for (int i = 0; i < in.rows; ++i)
        for (int j = 0; j < in.cols; ++j) {
            const int k = i * in.cols + j;
            double c = std::floor(0.5 + in.counts[k] / dead * in.attfactor / in.aperture * 100000 / in.moncounts);
            c = std::floor(0.5 + std::max(0.0, std::max(0.0, c - in.bg) - att * std::max(0.0, in.ecs[k] - in.bg)));
            const double x = (j + 0.5) - in.cols / 2.0 - in.cx / in.pix;
            const double y = (i + 0.5) - in.rows / 2.0 - in.cy / in.pix;
            const double theta = std::atan(std::sqrt(x * x + y * y) * in.pix / (1000 * in.det));
            const double a = std::pow(att, (1 / std::cos(theta) - 1) / 2);
            const int m = in.effdet[k] != 0 && in.wmask[k] == 1;
            out.mask[k] = m;
            out.map[k] = c / ((1 - m) + in.coefw1 * in.ref[k] * a * in.effdet[k]);
        }
    out.iq = ringref::average(out.map, in.rows, in.cols, in.cx, in.cy, in.pix, 300, out.mask);
    for (auto& row : out.iq) row.r = ringref::q(row.r, in.lambda, in.det, in.pix);
    return out;
}

}  // namespace pairref
