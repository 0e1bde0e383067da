// The show drivers: a raw run (or the map after subecs) reduced to I(q) about
// the centre its header gives, kept and drawn as its three pages.
#include "reduce/show.h"

#include <iostream>

#include "pages/iqpage.h"
#include "pages/keep.h"
#include "pages/mappic.h"
#include "reduce/radial.h"
#include "util/report.h"
#include "util/text.h"

namespace kx {

namespace {

constexpr int Bins = 300;

// The shape of the map as vshow traces it: two numbers, or 0 for an empty map.
Num shapeof(const std::optional<Num>& m) {
    if (m && m->isMatrix()) return Num::vector({double(m->rows()), double(m->cols())}, Elt::Int);
    return Num::vector({0}, Elt::Int);
}

bool ismatrix(const std::optional<Num>& m) { return m && m->isMatrix(); }

// Map, parameter and I(q) pages of the current run.
void drawpages(ShowState& s, const Num& Iq) {
    showmap(s.xv, s.pic, s.V, s.run, "R", *s.run.RunMap, s.env);
    showparam(s.xv, s.V, s.run, s.env);
    showiq(s.xv, s.V, s.gr, s.run, "Counts", Iq, s.env);
}

}  // namespace

bool istransmission(const RunHeader& h) { return !sameword(h.TransScat, "Scattering"); }

std::array<double, 2> showcentre(const RunHeader& h) {
    if (istransmission(h)) return {-h.Dtr, 0.0};
    return {h.BeamStop[0] - h.Dtr, h.BeamStop[1]};
}

std::optional<Num> reduceiq(const ShowState& s, const std::array<double, 2>& Centre) {
    if (!s.run.Mask) unset("Mask");  // then every pixel counts
    const Num every = Num::scalar(1);
    const Num& mask = s.run.Mask ? *s.run.Mask : every;  // a mask map is not copied
    const RadialAverage Radial = radial(Bins, Centre, *s.run.RunMap, mask, s.setup.PixelSize);
    std::cerr << Radial.Notice;
    if (!Radial.Curve) return std::nullopt;
    return qscale({s.run.Header->Lambda, s.run.Header->Det}, *Radial.Curve, s.setup.PixelSize);
}

int shownumors(ShowState& s, const Text& Path, const Num& Numors) {
    int R = 0;
    s.run.Mask = Num::scalar(1);
    for (double n : Numors.v) {
        s.run.Numor = static_cast<long>(n);
        readnumor(s.run, s.V, Path, s.env);
        vshow(s.V, shapeof(s.run.RunMap));
        if (!ismatrix(s.run.RunMap) || !s.run.Header) continue;
        const RunHeader& h = *s.run.Header;
        if (istransmission(h)) vshow(s.V, Text(" ... is transmission"));
        auto Iq = reduceiq(s, showcentre(h));
        if (!Iq) {
            std::cout << " ... show: numor " << *s.run.Numor << " gives no I(q); not shown\n";
            s.run.NotRead = "gives no I(q)";
            continue;
        }
        s.run.Iq = *Iq;
        drawpages(s, *Iq);
        s.IqNotKept = keepiq(s.t, s.run, "Show", *Iq, s.env);
        R = 1;
    }
    return R;
}

void showsubecs(ShowState& s, const std::array<double, 2>& Centre) {
    vshow(s.V, shapeof(s.run.RunMap));
    if (ismatrix(s.run.RunMap) && s.run.Header) {
        if (istransmission(*s.run.Header)) vshow(s.V, Text(" ... is transmission"));
        if (auto Iq = reduceiq(s, Centre)) {
            s.run.Iq = *Iq;
            drawpages(s, *Iq);
            s.env.sleep(5);
        }
    }
    std::cout << "exit" << std::endl;
}

}  // namespace kx
