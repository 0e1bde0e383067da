// A scratch working directory that also holds the parameter page's
// installation files (template, placeholder list, escaping script) and an
// empty raw/ folder for run files: what the reader and the pages need.
// Needs KX_SOURCE_DIR.
#pragma once

#include <filesystem>

#include "lib/scratch.h"

namespace kxtest {

class PageScratch : public Scratch {
protected:
    void SetUp() override {
        Scratch::SetUp();
        for (const char* f : {"paramtbl.qtf", "z38ed.ref", "psescape.sed"})
            std::filesystem::copy_file(std::filesystem::path(KX_SOURCE_DIR) / "installation/work" / f, dir / f);
        std::filesystem::create_directory(dir / "raw");
    }
};

}  // namespace kxtest
