// A scratch working directory holding the installation's page pieces, the
// shared state the water commands work on, and helpers that build water runs
// with the run-file generator and read them with the real reader.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/realworld.h"
#include "gen/genrun.h"
#include "lib/fakeworld.h"
#include "lib/workdir.h"
#include "pages/graph.h"
#include "pages/iqpage.h"
#include "platform/files.h"
#include "reduce/water.h"

namespace kxwater {

namespace fs = std::filesystem;
using kx::Elt;
using kx::Num;
using kx::Text;

// A zero block of a map: rows r0..r1 and columns c0..c1, counted from 1, inclusive.
struct Block {
    int r0, r1, c0, c1;
    bool has(int r, int c) const { return r >= r0 && r <= r1 && c >= c0 && c <= c1; }
};

struct WaterScratch : testing::Test {
    fs::path old, dir;
    kx::CurrentRun run;
    kx::RefSets refs;
    kx::EffState eff;
    kx::PsPage pg;
    kx::PsGrState gr;
    kx::XvState xv;
    kx::InstrSetup setup;
    kxtest::FakeWorld world;
    kx::World env = world.env();
    kx::WaterState s{run, refs, eff, kx::WaterPage{pg, gr, env}, xv, setup, 0};

    void SetUp() override {
        old = fs::current_path();
        dir = kxtest::scratchdir("kxwater");
        kxtest::copyinstallation(dir);
        fs::create_directory(dir / "data");
        fs::current_path(dir);
        world.answers.push_back({4242});  // every viewer runs already
    }
    void TearDown() override {
        fs::current_path(old);
        fs::remove_all(dir);
    }

    static Text slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return Text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // A flat water run of R x C pixels at level, with zero blocks, written and read back.
    void waterrun(long numor, int R, int C, double level, const std::vector<Block>& holes, double Dtr = 5) {
        std::vector<double> v(static_cast<std::size_t>(R * C), level);
        for (int r = 1; r <= R; ++r)
            for (int c = 1; c <= C; ++c)
                for (const Block& b : holes)
                    if (b.has(r, c)) v[static_cast<std::size_t>((r - 1) * C + (c - 1))] = 0;
        kx::gen::RunSpec spec;
        spec.Numor = numor;
        spec.Header.Lambda = 6;
        spec.Header.Det = 10;
        spec.Header.Dtr = Dtr;
        spec.Map = Num::matrix(R, C, v, Elt::Int);
        spec.Header.TotalCounts = kx::gen::total(spec.Map);
        ASSERT_NE(kx::gen::writerun("data", spec), "");
        run.Numor = numor;
        testing::internal::CaptureStderr();
        kx::readnumor(run, 0, "data", kxtest::realworld());
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(run.RunMap && run.RunMap->isMatrix());
        ASSERT_EQ(run.RunMap->rows(), static_cast<std::size_t>(R));
    }

    // The I(q) page of the curve, as show leaves it (radial.qtf and the frame).
    void iqpage(const Num& Iq) {
        if (!run.Numor) run.Numor = 815;
        kx::writefile("radial.qtf", kx::iqpage(gr, run, "H2O", Iq, kxtest::realworld()));
        run.Iq = Iq;
    }
};

// An I(q) table of rows (q, f(q)) for q = dq, 2 dq, ... n dq.
template <typename F>
Num curveof(int n, double dq, F f) {
    std::vector<double> v;
    for (int i = 1; i <= n; ++i) {
        v.push_back(dq * i);
        v.push_back(f(dq * i, i));
    }
    return Num::matrix(static_cast<std::size_t>(n), 2, v);
}

inline Num flatiq(double level) {
    return curveof(60, 0.0005, [&](double, int) { return level; });
}

}  // namespace kxwater
