#include "reduce/geometry.h"

#include <cmath>

namespace kx {

Num distmap(const CentrePixelSize& c, const MapShape& shape) {
    const double X = c[0] / c[2];
    const double Y = c[1] / c[2];
    const auto [R, C] = shape;
    std::vector<double> d(R * C);
    for (std::size_t i = 1; i <= R; ++i) {
        const double dy = pixely(i, R) - Y;
        for (std::size_t j = 1; j <= C; ++j) {
            const double dx = pixelx(j, C) - X;
            d[(i - 1) * C + (j - 1)] = std::sqrt(dx * dx + dy * dy);
        }
    }
    return Num::vector(std::move(d), Elt::Real);
}

Num rectmask(const CentrePixelSizeMaskSize& c, const MapShape& shape) {
    const double X = c[0] / c[2];
    const double Y = c[1] / c[2];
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
