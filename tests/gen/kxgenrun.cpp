// kxgenrun: writes a synthetic raw run file, for shell and process tests.
//
//   kxgenrun [options]            writes DIR/NNNNNN (six-digit run number)
//
//   --numor N          run number (default 1)
//   --dir DIR          directory of the file (default .)
//   --stdout           write the text to standard output instead of a file
//   --rows R --cols C  map shape (default 64 x 64); rows and columns may differ
//   --model M          flat | gauss | iso (default flat)
//                        flat:  every pixel --level
//                        gauss: --level + --peak * exp(-r^2 / (2 --sigma^2))
//                        iso:   --level + --amp / (1 + (r / --r0)^2), only --level
//                               inside the beam-stop shadow r < --bs
//   --centre X,Y       model centre in pixels from the detector middle (default 0,0);
//                      pixel (row i, column j) from 1 lies at x = j-0.5-C/2, y = i-0.5-R/2
//   --level L          flat level / background (default 10)
//   --peak P --sigma S gauss height and width (default 1000, 3)
//   --amp A --r0 R0    iso height and width (default 500, 10)
//   --bs RBS           iso beam-stop radius in pixels (default 4)
//   --noise SEED       replace every pixel by a Poisson draw (fixed seed)
//   --user T --date T --experiment T --sample T    title texts
//   --cha X --lambda X --det X --dtr X --col X --atten X
//   --beamstop X,Y     beam-stop position in mm (|X| or |Y| >= 50: a transmission run)
//   --mon X            monitor counts in thousands (default 250)
//   --time X           counting time in s (default 60)
//   --total X          total counts (default: the sum of the map)
//   --truncate N       keep only the first N bytes (a file still being written)
//
// Exit status 0 when the file was written, 2 on a bad option.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "gen/genrun.h"

namespace {

[[noreturn]] void usage(const std::string& why) {
    std::cerr << "kxgenrun: " << why << "\n";
    std::exit(2);
}

double number(const std::string& opt, const std::string& s) {
    char* end = nullptr;
    double x = std::strtod(s.c_str(), &end);
    if (s.empty() || *end) usage("option " + opt + " needs a number, not '" + s + "'");
    return x;
}

std::pair<double, double> pair(const std::string& opt, const std::string& s) {
    auto comma = s.find(',');
    if (comma == std::string::npos) usage("option " + opt + " needs X,Y");
    return {number(opt, s.substr(0, comma)), number(opt, s.substr(comma + 1))};
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> o = {
        {"--numor", "1"}, {"--dir", "."}, {"--rows", "64"}, {"--cols", "64"},
        {"--model", "flat"}, {"--centre", "0,0"}, {"--level", "10"}, {"--peak", "1000"},
        {"--sigma", "3"}, {"--amp", "500"}, {"--r0", "10"}, {"--bs", "4"}};
    bool tostdout = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--stdout") { tostdout = true; continue; }
        static const char* known[] = {"--numor", "--dir", "--rows", "--cols", "--model",
            "--centre", "--level", "--peak", "--sigma", "--amp", "--r0", "--bs", "--noise",
            "--user", "--date", "--experiment", "--sample", "--cha", "--lambda", "--det",
            "--dtr", "--col", "--atten", "--beamstop", "--mon", "--time", "--total",
            "--truncate"};
        bool ok = false;
        for (const char* k : known) ok = ok || a == k;
        if (!ok) usage("unknown option " + a);
        if (i + 1 >= argc) usage("option " + a + " needs a value");
        o[a] = argv[++i];
    }

    kx::gen::RunSpec s;
    s.Numor = long(number("--numor", o["--numor"]));
    double R = number("--rows", o["--rows"]), C = number("--cols", o["--cols"]);
    if (R < 1 || C < 1) usage("the map needs at least one row and one column");
    auto [cx, cy] = pair("--centre", o["--centre"]);
    double level = number("--level", o["--level"]);
    const std::string& m = o["--model"];
    kx::Num map;
    if (m == "flat")
        map = kx::gen::flatmap(std::size_t(R), std::size_t(C), level);
    else if (m == "gauss")
        map = kx::gen::gaussmap(std::size_t(R), std::size_t(C), cx, cy,
                                number("--sigma", o["--sigma"]), number("--peak", o["--peak"]), level);
    else if (m == "iso")
        map = kx::gen::isomap(std::size_t(R), std::size_t(C), cx, cy, number("--amp", o["--amp"]),
                              number("--r0", o["--r0"]), number("--bs", o["--bs"]), level);
    else
        usage("unknown model " + m);
    s.Map = o.count("--noise") ? kx::gen::poisson(map, std::uint32_t(number("--noise", o["--noise"])))
                               : kx::gen::counts(map);

    kx::RunHeader& h = s.Header;
    if (o.count("--user")) h.User = o["--user"];
    if (o.count("--date")) h.Date = o["--date"];
    if (o.count("--experiment")) h.Experiment = o["--experiment"];
    if (o.count("--sample")) h.Sample = o["--sample"];
    std::pair<const char*, double*> reals[] = {{"--cha", &h.Cha}, {"--lambda", &h.Lambda},
        {"--det", &h.Det}, {"--dtr", &h.Dtr}, {"--col", &h.Col}, {"--atten", &h.Atten},
        {"--mon", &h.MonCounts}, {"--time", &h.RunTime}};
    for (auto& [name, field] : reals)
        if (o.count(name)) *field = number(name, o[name]);
    if (o.count("--beamstop")) {
        auto [x, y] = pair("--beamstop", o["--beamstop"]);
        h.BeamStop = {x, y};
    }
    h.TotalCounts = o.count("--total") ? number("--total", o["--total"]) : kx::gen::total(s.Map);

    kx::Text text = kx::gen::runfiletext(s);
    if (o.count("--truncate")) {
        double n = number("--truncate", o["--truncate"]);
        if (n >= 0 && n < double(text.size())) text.resize(std::size_t(n));
    }
    if (tostdout) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    std::string path = kx::gen::runpath(o["--dir"], s.Numor);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::cerr << "kxgenrun: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}
