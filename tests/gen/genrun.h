// Synthetic raw run files for tests: header values and a count map in, the
// text of a run file out (80-column blocks R, A, I, A, F, I, S and the map).
#pragma once

#include <cstdint>

#include "runfile/runfile.h"

namespace kx::gen {

// What a run file is made from. The header's CountRate and TransScat are not
// written: the reader derives them. The attenuator is written as the two
// factors Atten and 1.
struct RunSpec {
    long Numor = 1;
    RunHeader Header = defaultheader();
    Num Map;  // R x C counts (integers are written as integers, reals as reals)

    static RunHeader defaultheader();
};

// Count-map models, R rows by C columns. A centre (cx, cy) is in pixels from
// the detector middle: pixel (row i, column j), counted from 1, lies at
// x = j - 0.5 - C/2, y = i - 0.5 - R/2.
Num flatmap(std::size_t R, std::size_t C, double level);
// level + peak * exp(-r^2 / (2 sigma^2)), r the distance from (cx, cy).
Num gaussmap(std::size_t R, std::size_t C, double cx, double cy, double sigma, double peak,
             double level);
// level + amp / (1 + (r/r0)^2), and only level inside the beam-stop shadow r < rbs.
Num isomap(std::size_t R, std::size_t C, double cx, double cy, double amp, double r0, double rbs,
           double level);
// Every pixel replaced by a Poisson draw with that mean (fixed seed: repeatable).
Num poisson(const Num& mean, std::uint32_t seed);
// Counts rounded to the nearest integer (integer element type).
Num counts(const Num& m);
// Sum of all pixels.
double total(const Num& m);

// The run file text.
Text runfiletext(const RunSpec& s);
// dir/<six-digit numor>, one "/" between them.
Text runpath(const Text& dir, long numor);
// Write it as dir/<six-digit numor>; returns the path ("" when it cannot be written).
Text writerun(const Text& dir, const RunSpec& s);

}  // namespace kx::gen
