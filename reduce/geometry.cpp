// Pixel distances from a beam centre, the farthest pixel, whether the centre
// lies on the detector, and the beam-stop rectangle mask.
#include "reduce/geometry.h"

#include <algorithm>
#include <cmath>

namespace kx {

Num distmap(const CentrePixelSize& c, const MapShape& shape) {
    const auto [X, Y] = centrepixels(c);
    const auto [R, C] = shape;
    std::vector<double> d(R * C);
    for (std::size_t i = 1; i <= R; ++i) {
        const double dy = pixely(i, R) - Y;
        for (std::size_t j = 1; j <= C; ++j) d[(i - 1) * C + (j - 1)] = pixeldist(pixelx(j, C) - X, dy);
    }
    return Num::vector(std::move(d), Elt::Real);
}

double farthestpixel(const CentrePixelSize& c, const MapShape& shape) {
    const auto [X, Y] = centrepixels(c);
    const auto [R, C] = shape;
    // Rounding keeps the order of the coordinates, so the largest |dx| and |dy|
    // are those of the first or last column and row, also in floating point.
    double far = 0;
    for (std::size_t i : {std::size_t{1}, R})
        for (std::size_t j : {std::size_t{1}, C}) far = std::max(far, pixeldist(pixelx(j, C) - X, pixely(i, R) - Y));
    return far;
}

bool centreondetector(const std::array<double, 2>& Centre, double PixelSize, const MapShape& shape) {
    const auto [X, Y] = centrepixels({Centre[0], Centre[1], PixelSize});
    const auto [R, C] = shape;
    return std::fabs(X) <= static_cast<double>(C) / 2.0 && std::fabs(Y) <= static_cast<double>(R) / 2.0;
}

Num rectmask(const CentrePixelSizeMaskSize& c, const MapShape& shape) {
    const auto [X, Y] = centrepixels({c[0], c[1], c[2]});
    const double MaskDistX = 0.5 * c[3];
    const double MaskDistY = 0.5 * c[4];
    const auto [R, C] = shape;
    std::vector<double> m(R * C);
    for (std::size_t i = 1; i <= R; ++i)
        for (std::size_t j = 1; j <= C; ++j)
            m[(i - 1) * C + (j - 1)] =
                (MaskDistX < std::fabs(pixelx(j, C) - X) || MaskDistY < std::fabs(pixely(i, R) - Y)) ? 1 : 0;
    return Num::matrix(R, C, std::move(m), Elt::Bool);
}

}  // namespace kx
