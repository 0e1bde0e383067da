// A scratch working directory for one test: made fresh, entered, removed after.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kxcalib {

namespace fs = std::filesystem;

struct ScratchDir : testing::Test {
    fs::path old, dir;
    void SetUp() override {
        old = fs::current_path();
        char tmpl[] = "/tmp/kxcalibXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(old);
        fs::remove_all(dir);
    }
    static void put(const fs::path& name, const std::string& text) { std::ofstream(name) << text; }
    static std::string slurp(const fs::path& p) {
        std::ifstream f(p);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

}  // namespace kxcalib
