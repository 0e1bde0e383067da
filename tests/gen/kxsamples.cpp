// kxsamples DIR: writes the bundled sample runs (gen/samples.h) into DIR, one
// file per run named by its six-digit run number. The bundle in
// installation/sample-runs is this program's output, and a test holds it so.
#include <iostream>

#include "gen/samples.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kxsamples DIR\n";
        return 2;
    }
    for (const auto& r : kx::gen::samples::all())
        if (kx::gen::writerun(argv[1], r).empty()) {
            std::cerr << "kxsamples: cannot write run " << r.Numor << " into " << argv[1] << "\n";
            return 1;
        }
    return 0;
}
