// The water calibration: the even fit of a water curve and its plot, the
// water reference map, mask and detector efficiency, all checked before any
// map or file is replaced.
#include "reduce/water.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <numbers>

#include "pages/colours.h"
#include "pages/drawn.h"
#include "pages/graph.h"
#include "pages/iqpage.h"
#include "pages/mappic.h"
#include "reduce/fit.h"
#include "reduce/geometry.h"
#include "reduce/mapfiles.h"
#include "util/numtext.h"
#include "util/report.h"
#include "util/text.h"

namespace kx {

namespace {

constexpr int GridPoints = 50;  // every water curve is drawn over this many points

bool single(const Num& m) { return m.size() == 1; }

bool sameshape(const Num& a, const Num& b) { return a.shape == b.shape && a.size() == b.size(); }

// A water curve: N x 2 with at least one row.
bool iscurve(const Num& Iq) { return Iq.isMatrix() && Iq.cols() == 2 && Iq.rows() > 0; }

// The curve, or nothing (and the report) when it is unset or no curve.
const Num* curvearg(const std::optional<Num>& Iq, const char* who) {
    if (!Iq) {
        unset("Iq");
        return nullptr;
    }
    if (!iscurve(*Iq)) {
        refuse(who, "Iq is no I(q) table of two columns");
        return nullptr;
    }
    return &*Iq;
}

double qmaxof(const Num& Iq) {
    double m = -std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < Iq.rows(); ++i) m = std::max(m, Iq.at(i, 0));
    return m;
}

// The 50-point grid from 0 to 1.2 qmax.
Num qgrid(const Num& Iq) {
    return linspace(Num::scalar(GridPoints, Elt::Int), Num::vector({0.0, 1.2 * qmaxof(Iq)}));
}

// Two columns (x, y) as a point list.
Num points(const std::vector<double>& x, const std::vector<double>& y) {
    std::vector<double> v;
    const std::size_t n = std::min(x.size(), y.size());
    v.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        v.push_back(x[i]);
        v.push_back(y[i]);
    }
    return Num::matrix(n, 2, std::move(v));
}

Num scaled(const Num& c, double by) {
    Num r = c;
    for (double& x : r.v) x /= by;
    return r;
}

// The I(q) page could not be extended: said as any page that could not be made.
void pagefault(WaterPage& w, const Text& file, const Text& why) {
    if (w.xv && w.run)
        notdrawn(*w.xv, Viewer::Iq, *w.run, file, why);
    else
        std::cout << "Not drawn: " << file << ": " << why << std::endl;
}

// The page text of radial.qtf into PS, to extend it; false (said) when it cannot be read.
bool readpage(WaterPage& w) {
    Text refused;
    const Text page = pagerow(Viewer::Iq).page;
    Text text = w.env.readname(page, refused);
    if (!refused.empty()) return pagefault(w, page, refused), false;
    w.pg.PS = std::move(text);
    return true;
}

// Write the extended page and convert it, so that the I(q) viewer shows it;
// false (said) when either fails.
bool writepage(WaterPage& w) {
    const auto fault =
        makepage(w.env, Viewer::Iq, [&] { return putstep(w.env, pagerow(Viewer::Iq).page, *w.pg.PS); });
    if (fault) return pagefault(w, fault->file, fault->why), false;
    if (w.xv) drawn(*w.xv, Viewer::Iq);
    return true;
}

// The normalised coefficients, or nothing when the constant one is 0.
std::optional<Num> normalised(const Num& Coef, const char* who) {
    if (Coef.v[0] == 0 || !std::isfinite(Coef.v[0])) {
        refuse(who, "domain failure, the water fit is 0 at q = 0 and cannot be normalised");
        return std::nullopt;
    }
    return scaled(Coef, Coef.v[0]);
}

// Append the level line and the fit (Coef unnormalised) and write the page.
bool drawfit(WaterPage& w, int Norm, const Num& Iq, const Num& Coef) {
    const Num Q = qgrid(Iq);
    const bool norm = Norm == 1;
    const Num drawn = norm ? scaled(Coef, Coef.v[0]) : Coef;
    const double Level = norm ? 1.0 : Coef.v[0];
    const Num Fit = polyval(drawn, Q);
    colour(w.pg, "black");
    pensize(w.pg, Num::scalar(1, Elt::Int));
    *w.pg.PS += curve(w.gr, points(Q.v, std::vector<double>(Q.size(), Level)));
    pensize(w.pg, Num::scalar(3, Elt::Int));
    colour(w.pg, "cyan");
    *w.pg.PS += curve(w.gr, points(Q.v, Fit.v));
    colour(w.pg, "black");
    return writepage(w);
}

}  // namespace

// --- Fit and plot ------------------------------------------------------

std::optional<Num> waterfit(const Num& Iq) {
    if (!iscurve(Iq)) {
        refuse("fitwater", "Iq is no I(q) table of two columns");
        return std::nullopt;
    }
    const std::size_t N = Iq.rows();
    double qmax = qmaxof(Iq), Imax = -std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < N; ++i) Imax = std::max(Imax, Iq.at(i, 1));

    const auto p = polyfit(2, selectx(Num::vector({0.2 * qmax, 0.9 * qmax}), Iq));
    if (!p) return refuse("fitwater", "too few points for the first fit of the water curve"), std::nullopt;

    // The rows near the quadratic bound the range of the final fit.
    double lo = std::numeric_limits<double>::max(), hi = -std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < N; ++i) {
        const double q = Iq.at(i, 0);
        const double pq = polyval(*p, Num::scalar(q)).v[0];
        if (std::fabs(Iq.at(i, 1) - pq) < 0.1 * Imax) {
            lo = std::min(lo, q);
            hi = std::max(hi, q);
        }
    }
    const double LL = lo + 0.03 * qmax, UL = hi - 0.03 * qmax;
    const Num narrow = selectx(Num::vector({LL, UL}), Iq);

    // Mirrored about q = 0, so that the fit comes out even.
    const std::size_t M = narrow.rows();
    std::vector<double> m;
    m.reserve(4 * M);
    for (std::size_t i = M; i-- > 0;) {
        m.push_back(-narrow.at(i, 0));
        m.push_back(narrow.at(i, 1));
    }
    m.insert(m.end(), narrow.v.begin(), narrow.v.end());
    auto Coef = polyfit(4, Num::matrix(2 * M, 2, std::move(m)));
    if (!Coef) return refuse("fitwater", "too few points for the final fit of the water curve"), std::nullopt;
    return Coef;
}

std::optional<Num> fitwater(WaterPage& w, int Norm, const std::optional<Num>& Iq) {
    const Num* curveIq = curvearg(Iq, "fitwater");
    if (!curveIq) return std::nullopt;
    if (!w.gr.framed) return unset("ZeroPos"), std::nullopt;
    auto Coef = waterfit(*curveIq);
    if (!Coef || !normalised(*Coef, "fitwater")) return std::nullopt;
    if (readpage(w)) drawfit(w, Norm, *curveIq, *Coef);
    return Coef;
}

bool waterplot(WaterPage& w, const CentreAttWCoef& arg, const Num& Iq) {
    if (!w.pg.PS) return unset("PS");
    if (!w.gr.framed) return unset("ZeroPos");
    if (!iscurve(Iq)) return refuse("waterplot", "Iq is no I(q) table of two columns");
    const double AttW = arg.AttW;
    if (!(AttW > 0)) return refuse("waterplot", "domain failure, the water transmission AttW must be above 0");
    const Num CoefN = Num::vector({arg.CoefN.begin(), arg.CoefN.end()});
    const Num Q = qgrid(Iq);
    const Num Fit = polyval(CoefN, Q);

    // The factor is defined up to a scattering angle of 90 degrees; the grid
    // beyond that point is not drawn.
    std::vector<double> q, W, FitW;
    for (std::size_t i = 0; i < Q.size(); ++i) {
        const double th = waterplotangle(Q.v[i]);
        if (!(std::cos(th) > 0)) break;
        const double w1 = attenuation(AttW, th);
        const double f = Fit.v[i] / w1;
        if (!(std::isfinite(w1) && w1 > 0 && std::isfinite(f))) break;
        q.push_back(Q.v[i]);
        W.push_back(w1);
        FitW.push_back(f);
    }
    colour(w.pg, "blue");
    *w.pg.PS += curve(w.gr, points(q, W));
    colour(w.pg, "cyan");
    *w.pg.PS += curve(w.gr, points(q, FitW));
    colour(w.pg, "black");
    writepage(w);
    return true;
}

Text coefwline(const Num& Coef) { return "CoefW = " + squeeze(format(Coef)); }

// --- Water maps --------------------------------------------------------

namespace {

// What watermap makes from one water run, before any of it is stored.
struct WaterMaps {
    Num RefMap;  // real
    Num EMap;    // real, 0 at masked pixels
    Num Mask;    // boolean
};

// The value at (r + dr, c + dc) of a row-major R x C map, both counted cyclically.
double cyc(const Num& m, long r, long c, long dr, long dc) {
    const long R = static_cast<long>(m.rows()), C = static_cast<long>(m.cols());
    const long i = ((r + dr) % R + R) % R, j = ((c + dc) % C + C) % C;
    return m.v[static_cast<std::size_t>(i * C + j)];
}

// Each pixel from its two neighbours at distance d along rows (dr) or columns (dc).
template <typename F>
Num neighbours(const Num& m, long dr, long dc, Elt type, F f) {
    Num out = m;
    out.type = type;
    const long R = static_cast<long>(m.rows()), C = static_cast<long>(m.cols());
    for (long r = 0; r < R; ++r)
        for (long c = 0; c < C; ++c)
            out.v[static_cast<std::size_t>(r * C + c)] =
                f(cyc(m, r, c, -dr, -dc), m.v[static_cast<std::size_t>(r * C + c)], cyc(m, r, c, dr, dc));
    return out;
}

// The run in memory is a map with its header, else the report.
bool runready(const CurrentRun& run, const char* who) {
    if (!run.RunMap) return unset("RunMap");
    if (!run.RunMap->isMatrix() || run.RunMap->empty())
        return refuse(who, "no count map in memory: the last run could not be read");
    if (!run.Header) return unset("Dtr");
    return true;
}

std::optional<WaterMaps> computemaps(const CurrentRun& run, double PixelSize, const CentreAttWExt& arg,
                                     const Num& Coef, const char* who) {
    const Num& RunMap = *run.RunMap;
    const RunHeader& h = *run.Header;
    const double AttW = arg.AttW;
    const long Ext = static_cast<long>(std::floor(arg.Ext));
    if (!(AttW > 0)) return refuse(who, "domain failure, the water transmission AttW must be above 0"), std::nullopt;
    if (h.Det == 0 || h.Lambda == 0 || PixelSize == 0)
        return refuse(who, "domain failure, Det, Lambda or the pixel size of the run is 0"), std::nullopt;
    const auto CoefN = normalised(Coef, who);
    if (!CoefN) return std::nullopt;

    const MapShape shape{RunMap.rows(), RunMap.cols()};
    const Num N = distmap({arg.Centre[0], arg.Centre[1], PixelSize}, shape);
    const std::size_t n = N.size();
    std::vector<double> Ths(n), Q(n);
    for (std::size_t k = 0; k < n; ++k) {
        Ths[k] = scatterangle(N.v[k], PixelSize, h.Det);
        Q[k] = qof(Ths[k], h.Lambda);
    }
    Num FitMap = polyval(*CoefN, Num::matrix(shape[0], shape[1], Q));

    WaterMaps m{FitMap, FitMap, {}};
    for (std::size_t k = 0; k < n; ++k) {
        const double w = attenuation(AttW, Ths[k]);
        const double fit = FitMap.v[k] * Coef.v[0];
        m.RefMap.v[k] = FitMap.v[k] / w;
        if (fit == 0 || !std::isfinite(m.RefMap.v[k]))
            return refuse(who, "domain failure, the water fit is 0 or undefined at a pixel of the map"),
                   std::nullopt;
        m.EMap.v[k] = RunMap.v[k] / fit;
    }

    // The pixels whose 3 x 3 neighbourhood responds as water does.
    const auto sum3 = [](double a, double b, double c) { return a + b + c; };
    const Num BMap = neighbours(neighbours(m.EMap, 0, 1, Elt::Real, sum3), 1, 0, Elt::Real, sum3);
    Num Mask = BMap;
    Mask.type = Elt::Bool;
    for (double& x : Mask.v) x = x > 3 ? 1 : 0;

    // The beam-stop hole: failed pixels inside the rectangle, widened by Ext.
    Num Mask2 = rectmask({arg.Centre[0], arg.Centre[1], PixelSize, 16, 20}, shape);
    for (std::size_t k = 0; k < n; ++k) Mask2.v[k] = (Mask2.v[k] != 0 || Mask.v[k] != 0) ? 1 : 0;
    const auto both = [](double a, double, double c) { return (a != 0 && c != 0) ? 1.0 : 0.0; };
    Mask2 = neighbours(neighbours(Mask2, 0, Ext, Elt::Bool, both), Ext, 0, Elt::Bool, both);
    for (std::size_t k = 0; k < n; ++k) {
        Mask.v[k] = (Mask2.v[k] != 0 && Mask.v[k] != 0) ? 1 : 0;
        m.EMap.v[k] *= Mask.v[k];
    }
    m.Mask = std::move(Mask);
    return m;
}

// Write the map files of one step as a set; false (the file named in
// s.Unwritten) when one could not be written, and then nothing is to be stored.
bool writeset(WaterState& s, const std::vector<std::pair<Text, const Num*>>& maps) {
    s.Unwritten = writemaps(maps, s.page.env);
    return !s.Unwritten;
}

// The reference map and water mask of the run's position with their files.
std::vector<std::pair<Text, const Num*>> positionfiles(const WaterState& s, const WaterMaps& m) {
    const RefSet& set = s.refs.at(s.run.Header->Dtr);
    return {{set.RefFile, &m.RefMap}, {set.WMaskFile, &m.Mask}};
}

// Store the maps of one water run, once their files are written: EMap, Mask
// and the reference set of its position.
void storemaps(WaterState& s, WaterMaps m) {
    RefSet& set = s.refs.at(s.run.Header->Dtr);
    set.RefMap = std::move(m.RefMap);
    set.WMask = m.Mask;
    s.eff.EMap = std::move(m.EMap);
    s.run.Mask = std::move(m.Mask);
}

// a + b pixel by pixel, a single value standing for every pixel.
Num plus(const Num& a, const Num& b, Elt type) {
    Num r = single(a) ? b : a;
    r.type = type;
    for (std::size_t k = 0; k < r.size(); ++k)
        r.v[k] = a.v[single(a) ? 0 : k] + b.v[single(b) ? 0 : k];
    return r;
}

// An efficiency sum that is a single value or a map of the run's shape.
bool fitsrun(const Num& sum, const Num& RunMap, const char* name, const char* who) {
    if (single(sum) || sameshape(sum, RunMap)) return true;
    std::fprintf(stderr, " ... %s: length failure, %s is not of the shape of the run's map\n", who, name);
    return false;
}

// Steps common to deteff and attqmask, all checked before any is done:
// fit, plot, maps. sums: also check that the efficiency sums can take the run.
std::optional<std::pair<Num, WaterMaps>> waterrun(WaterState& s, const CentreAttWExt& arg,
                                                  const std::optional<Num>& Iq, bool sums, const char* who) {
    const Num* curveIq = curvearg(Iq, who);
    if (!curveIq || !runready(s.run, who)) return std::nullopt;
    if (sums) {
        if (!s.eff.EffMap) return unset("EffMap"), std::nullopt;
        if (!s.eff.EffMask) return unset("EffMask"), std::nullopt;
        if (!fitsrun(*s.eff.EffMap, *s.run.RunMap, "EffMap", who) ||
            !fitsrun(*s.eff.EffMask, *s.run.RunMap, "EffMask", who))
            return std::nullopt;
    }
    if (!s.page.gr.framed) return unset("ZeroPos"), std::nullopt;
    auto Coef = waterfit(*curveIq);
    if (!Coef) return std::nullopt;
    auto maps = computemaps(s.run, s.setup.PixelSize, arg, *Coef, who);
    if (!maps) return std::nullopt;

    // A page that cannot be read or written is said; the fit and the maps go on.
    if (readpage(s.page) && drawfit(s.page, 1, *curveIq, *Coef)) {
        CentreAttWCoef plotarg{arg.Centre, arg.AttW, {}};
        for (std::size_t k = 0; k < 5; ++k) plotarg.CoefN[k] = Coef->v[k] / Coef->v[0];
        waterplot(s.page, plotarg, *curveIq);
    }
    return std::make_pair(std::move(*Coef), std::move(*maps));
}

}  // namespace

std::optional<CentreAttWExt> waterargs(const VarTbl& t, const char* who) {
    const auto numbers = [&](const char* item, std::size_t least, std::size_t most) -> std::optional<Num> {
        auto n = settingnumbers(t, item, {least, most, true});
        if (n) return n;
        std::fprintf(stderr, " ... %s: %s must hold %s number%s\n", who, item,
                     least == most ? (least == 1 ? "one" : "two") : "at least one", least == 2 ? "s" : "");
        return std::nullopt;
    };
    const auto centre = numbers("CentreEC", 2, 2);
    const auto attw = numbers("AttW", 1, 1);
    const auto ext = numbers("ExtendBS", 1, std::numeric_limits<std::size_t>::max());
    if (!centre || !attw || !ext) return std::nullopt;
    return CentreAttWExt{{centre->v[0], centre->v[1]}, attw->v[0], ext->v[0]};
}

bool watermap(WaterState& s, const CentreAttWExt& arg, const Num& Coef) {
    s.Unwritten.reset();
    if (!runready(s.run, "watermap")) return false;
    if (Coef.size() != 5) return refuse("watermap", "the water fit must have five coefficients");
    auto maps = computemaps(s.run, s.setup.PixelSize, arg, Coef, "watermap");
    if (!maps || !writeset(s, positionfiles(s, *maps))) return false;
    storemaps(s, std::move(*maps));
    return true;
}

void clearwater(EffState& eff) {
    eff.EffMap = Num::scalar(0, Elt::Real);
    eff.EffMask = Num::scalar(0, Elt::Int);
}

std::optional<Num> deteff(WaterState& s, const CentreAttWExt& arg, const std::optional<Num>& Iq) {
    s.Unwritten.reset();
    auto r = waterrun(s, arg, Iq, true, "deteff");
    if (!r) return std::nullopt;
    WaterMaps& m = r->second;
    Num EffMap = plus(*s.eff.EffMap, m.EMap, Elt::Real);
    Num EffMask = plus(*s.eff.EffMask, m.Mask, Elt::Int);
    Num EffDet = EffMap;
    for (std::size_t k = 0; k < EffDet.size(); ++k) EffDet.v[k] /= std::max(1.0, EffMask.v[k]);
    auto files = positionfiles(s, m);
    files.push_back({DetectorFile, &EffDet});
    if (!writeset(s, files)) return std::nullopt;
    storemaps(s, std::move(m));
    s.eff.EffMap = std::move(EffMap);
    s.eff.EffMask = std::move(EffMask);
    s.eff.EffDet = EffDet;
    Num picture = EffDet;
    picture.type = Elt::Int;
    for (double& x : picture.v) x = std::floor(0.5 + 100000.0 * x);
    showmap(s.xv, s.V, s.run, "T:Detector Efficiency", picture, s.page.env);
    showparam(s.xv, s.V, s.run, s.page.env);
    return std::move(r->first);
}

std::optional<Num> attqmask(WaterState& s, const CentreAttWExt& arg, const std::optional<Num>& Iq) {
    s.Unwritten.reset();
    auto r = waterrun(s, arg, Iq, false, "attqmask");
    if (!r || !writeset(s, positionfiles(s, r->second))) return std::nullopt;
    storemaps(s, std::move(r->second));
    showparam(s.xv, s.V, s.run, s.page.env);
    return std::move(r->first);
}

bool makemask(WaterState& s, const std::array<double, 2>& Centre, const std::array<double, 2>& SizeXY) {
    s.Unwritten.reset();
    if (!s.eff.EffDet) return unset("EffDet");
    if (!runready(s.run, "makemask")) return false;
    const Num& RunMap = *s.run.RunMap;
    const Num& EffDet = *s.eff.EffDet;
    if (!single(EffDet) && !sameshape(EffDet, RunMap))
        return refuse("makemask", "length failure, EffDet is not of the shape of the run's map");
    if (s.setup.PixelSize == 0) return refuse("makemask", "domain failure, the pixel size is 0");
    Num Mask = rectmask({Centre[0], Centre[1], s.setup.PixelSize, SizeXY[0], SizeXY[1]},
                        {RunMap.rows(), RunMap.cols()});
    for (std::size_t k = 0; k < Mask.size(); ++k)
        Mask.v[k] = (EffDet.v[single(EffDet) ? 0 : k] > 0 && Mask.v[k] != 0) ? 1 : 0;
    RefSet& set = s.refs.at(s.run.Header->Dtr);
    if (!writeset(s, {{set.WMaskFile, &Mask}})) return false;
    set.WMask = Mask;
    s.run.Mask = std::move(Mask);
    return true;
}

}  // namespace kx
