// Graph data shared by the text tests and the rendering tests: point lists, and
// the table of bad data that the graph layer must survive.
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "util/array.h"

namespace kxtest {

// An N x 2 point list from x y pairs.
inline kx::Num pts(std::vector<double> xy) {
    const std::size_t n = xy.size() / 2;
    return kx::Num::matrix(n, 2, std::move(xy));
}

struct BadData {
    std::string name;
    kx::Num data;
};

inline std::vector<BadData> baddata() {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    return {
        {"no_rows", kx::Num::matrix(0, 2, {})},
        {"empty_vector", kx::Num::emptyvec()},
        {"all_intensities_0", pts({0.01, 0, 0.1, 0, 0.2, 0})},
        {"both_columns_0", pts({0, 0, 0, 0})},
        {"single_row", pts({0.05, 300})},
        {"log_of_0", pts({-2, std::log10(0.0), -1, 2, 0, 3})},
        {"nan_and_infinity", pts({0.01, nan, 0.02, inf, nan, 5, 0.1, 50, 0.2, 10})},
        {"one_point_far_out", pts({0.01, 10, 0.02, 1e250, 0.1, 5})},
        {"nothing_finite", pts({nan, nan, inf, -inf})},
        {"tiny_values", pts({1e-200, 1e-300, 2e-200, 3e-300})},
        {"all_negative", pts({0.01, -5, 0.1, -200, 0.3, -1000})},
    };
}

}  // namespace kxtest
