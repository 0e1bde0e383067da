// The bundled sample runs (installation/sample-runs) are the generator's
// sample set, byte for byte and nothing besides, so that the analyse session
// test's reckoning from the generated runs holds for what a user gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "gen/samples.h"

namespace {

namespace fs = std::filesystem;

TEST(SampleRuns, AreTheGeneratorsSampleSet) {
    const fs::path dir = fs::path(KX_SOURCE_DIR) / "installation/sample-runs";
    std::set<std::string> want, have;
    for (const auto& r : kx::gen::samples::all()) {
        const std::string path = kx::gen::runpath(dir.string(), r.Numor);
        want.insert(fs::path(path).filename());
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_TRUE(text.str() == kx::gen::runfiletext(r))
            << path << " is not the generator's run " << r.Numor << " (remake the bundle with kxsamples)";
    }
    for (const auto& e : fs::directory_iterator(dir)) have.insert(e.path().filename());
    EXPECT_EQ(have, want);
}

}  // namespace
