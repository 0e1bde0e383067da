// Page text helpers shared by the graph layer and the page writers.
#include "pages/pstext.h"

#include <cmath>

#include "util/numtext.h"

namespace kx {

long roundpos(double v) { return static_cast<long>(std::floor(0.5 + v)); }

Text intfields(const std::vector<long>& xs) {
    std::vector<double> d(xs.begin(), xs.end());
    return format(Num::vector(std::move(d), Elt::Int));
}

Text clipline(const std::array<long, 4>& box) {
    return "gs " + intfields({box[0], box[1], box[2], box[3]}) + " CB\n";
}

Text movetoline(double x, double y) { return intfields({roundpos(x), roundpos(y)}) + " moveto "; }

}  // namespace kx
