// The fault-point fixture of the pages: the command loop on the fake world
// (control/loopfaults.h) and what a shown run keeps.
#pragma once

#include "control/loopfaults.h"

namespace kxtest {

class PageFaults : public LoopFaults {
protected:
    // The kept files and what they hold (decompressed); the keep's own
    // folders left behind go to benches.
    std::map<std::string, std::string> kept(std::vector<std::string>* benches = nullptr) {
        std::map<std::string, std::string> files;
        for (const char* d : {"PS", "RadialShow"})
            for (const auto& e : fs::directory_iterator(dir / d)) {
                const std::string name = std::string(d) + "/" + e.path().filename().string();
                if (benches && kx::workbenchname(e.path().filename().string())) {
                    benches->push_back(name);
                    continue;
                }
                files[name] = kx::pipe("gzip -dc " + kx::shellword(e.path().string()), "");
            }
        return files;
    }
};

}  // namespace kxtest
