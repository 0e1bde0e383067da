// The scratch working directory of tests/lib, with the file helpers under the
// names these tests use.
#pragma once

#include <filesystem>
#include <string>

#include "lib/scratch.h"

namespace kxcalib {

namespace fs = std::filesystem;

struct ScratchDir : kxtest::Scratch {
    static void put(const fs::path& name, const std::string& text) { kxtest::spit(name, text); }
    static std::string slurp(const fs::path& p) { return kxtest::slurp(p); }
};

}  // namespace kxcalib
