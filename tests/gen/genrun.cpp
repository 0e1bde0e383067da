// Writes synthetic raw run files in the instrument's block layout, and the
// count maps (flat, a Gaussian spot, isotropic scattering, Poisson noise) that
// tests put into them.
#include "gen/genrun.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

namespace kx::gen {

namespace {

constexpr std::size_t Width = 80;

// A line of exactly 80 columns (cut or blank-padded) and its line feed.
Text line80(Text s) {
    s.resize(Width, ' ');
    return s + "\n";
}

Text header(char letter) { return Text(Width, letter) + "\n"; }

Text countline(std::size_t count, std::size_t extra) {
    char b[64];
    std::snprintf(b, sizeof b, "%10zu%10zu", count, extra);
    return line80(b);
}

// Fields of `width` columns, `perline` to a line, each line padded to 80.
Text datalines(const std::vector<Text>& fields, std::size_t perline) {
    Text out, cur;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        cur += fields[i];
        if ((i + 1) % perline == 0) { out += line80(cur); cur.clear(); }
    }
    if (!cur.empty()) out += line80(cur);
    return out;
}

Text intfield(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%8.0f", v);
    return b;
}

Text realfield(double v) {
    char b[32];
    std::snprintf(b, sizeof b, " %15.8E", v);
    return b;
}

// Position of pixel (i, j), from 0, relative to the detector middle.
double px(std::size_t j, std::size_t C) { return double(j) + 0.5 - double(C) / 2; }
double py(std::size_t i, std::size_t R) { return double(i) + 0.5 - double(R) / 2; }

template <class F>
Num model(std::size_t R, std::size_t C, F f) {
    std::vector<double> v(R * C);
    for (std::size_t i = 0; i < R; ++i)
        for (std::size_t j = 0; j < C; ++j) v[i * C + j] = f(px(j, C), py(i, R));
    return Num::matrix(R, C, std::move(v), Elt::Real);
}

}  // namespace

RunHeader RunSpec::defaultheader() {
    RunHeader h;
    h.User = "tester";
    h.Date = "15-Dec-26";
    h.Experiment = "synthetic run";
    h.Sample = "water 1mm";
    h.Cha = 3;
    h.BeamStop = {12.5, -3.25};
    h.Lambda = 6;
    h.Det = 4;
    h.Dtr = 0;
    h.Col = 5.6;
    h.Atten = 1;
    h.MonCounts = 250;
    h.TotalCounts = 0;
    h.RunTime = 60;
    return h;
}

Num flatmap(std::size_t R, std::size_t C, double level) {
    return model(R, C, [&](double, double) { return level; });
}

Num gaussmap(std::size_t R, std::size_t C, double cx, double cy, double sigma, double peak,
             double level) {
    return model(R, C, [&](double x, double y) {
        double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return level + peak * std::exp(-r2 / (2 * sigma * sigma));
    });
}

Num isomap(std::size_t R, std::size_t C, double cx, double cy, double amp, double r0, double rbs,
           double level) {
    return model(R, C, [&](double x, double y) {
        double r = std::hypot(x - cx, y - cy);
        if (r < rbs) return level;
        return level + amp / (1 + (r / r0) * (r / r0));
    });
}

Num poisson(const Num& mean, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Num out = mean;
    out.type = Elt::Int;
    for (double& x : out.v) {
        if (x <= 0) { x = 0; continue; }
        std::poisson_distribution<long> d(x);
        x = double(d(rng));
    }
    return out;
}

Num counts(const Num& m) {
    Num out = m;
    out.type = Elt::Int;
    for (double& x : out.v) x = std::floor(x + 0.5);
    return out;
}

double total(const Num& m) {
    double s = 0;
    for (double x : m.v) s += x;
    return s;
}

Text runfiletext(const RunSpec& s) {
    const RunHeader& h = s.Header;
    std::size_t R = s.Map.rows(), C = s.Map.cols();
    Text t;

    // Block 1: the run's identification.
    char b[128];
    std::snprintf(b, sizeof b, "%8ld%8d%8d", s.Numor, 1, 1);
    t += header('R') + line80(b);

    // Block 2: the instrument's name.
    t += header('A') + countline(80, 0) + line80("D22     kavex test generator");

    // Block 3: integers; item 6 holds the rows, item 47 the columns.
    std::vector<double> ints(60, 0);
    ints[0] = double(s.Numor);
    ints[5] = double(R);
    ints[46] = double(C);
    std::vector<Text> f;
    for (double v : ints) f.push_back(intfield(v));
    t += header('I') + countline(ints.size(), 0) + datalines(f, 10);

    // Block 4: the title: user, experiment, sample, then the date.
    auto fit = [](Text x, std::size_t n) { x.resize(n, ' '); return x; };
    Text row1 = fit(h.User, 10) + fit(h.Experiment, 39) + fit("", 11) + fit(h.Sample, 20);
    Text row2 = fit(h.Date, 10) + "  12:00:00";
    t += header('A') + countline(480, 1) + line80("extra line: not read") + line80(row1) +
         line80(row2);
    for (int i = 0; i < 4; ++i) t += line80("");

    // Block 5: the run parameters, 80 reals.
    std::vector<double> p(80, 0);
    p[0] = h.RunTime * 100;
    p[3] = h.TotalCounts;
    p[4] = h.MonCounts * 1000;
    p[15] = h.BeamStop[1];
    p[16] = h.BeamStop[0];
    p[18] = h.Det;
    p[52] = h.Lambda;
    p[57] = h.Col;
    p[58] = h.Atten;
    p[59] = 1;
    p[61] = h.Dtr;
    p[65] = h.Cha;
    f.clear();
    for (double v : p) f.push_back(realfield(v));
    t += header('F') + countline(p.size(), 0) + datalines(f, 5);

    // Block 6: more integers, not read.
    f.assign(20, intfield(7));
    t += header('I') + countline(20, 0) + datalines(f, 10);

    // Block 7: one text line, not read.
    t += header('S') + line80("  end of the run parameters");

    // Block 8: the count map, row by row, 10 numbers to a line.
    f.clear();
    f.reserve(s.Map.size());
    for (double v : s.Map.v) {
        if (s.Map.type == Elt::Real && v != std::floor(v)) {
            std::snprintf(b, sizeof b, " %7.6g", v);
            f.push_back(b);
        } else {
            f.push_back(intfield(v));
        }
    }
    t += header('I') + countline(s.Map.size(), 0) + datalines(f, 10);
    return t;
}

Text runpath(const Text& dir, long numor) {
    char name[32];
    std::snprintf(name, sizeof name, "%06ld", numor);
    return (dir.empty() || dir.back() != '/' ? dir + "/" : dir) + name;
}

Text writerun(const Text& dir, const RunSpec& s) {
    Text path = runpath(dir, s.Numor);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return "";
    out << runfiletext(s);
    return out ? path : "";
}

}  // namespace kx::gen
