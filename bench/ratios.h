// What every benchmark program of kavex shares: a console report that ends
// with the ratios the README quotes (each benchmark to its floor, the plain
// loop of the same work, and the largest size to the smallest, with the
// growth exponent for sizes that count lines), so that the figures hold on a
// loaded or a different machine; and the CPU time of this process and its
// waited-for children.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace kxbench {

// CPU seconds (user + system) of this process, and of its children that have
// ended and been waited for (grandchildren too, when their parents waited).
struct CpuTimes {
    double self = 0, children = 0;
};
inline CpuTimes cputimes() {
    auto secs = [](const rusage& u) {
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
    };
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return {secs(self), secs(children)};
}

// The console report, then one line per ratio. A benchmark's cost is its
// counter "cpu_ms" when it sets one (CPU of children included), else its CPU
// time per iteration; of several repetitions the smallest counts. A counter
// "minflt" (minor page faults per iteration) is listed after the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
            const auto c = r.counters.find("cpu_ms");
            const double ms = c != r.counters.end() ? double(c->second.value)
                                                     : 1e3 * r.cpu_accumulated_time / double(r.iterations);
            const std::string name = r.benchmark_name();
            const auto [it, fresh] = cost_.emplace(name, ms);
            if (!fresh && ms < it->second) it->second = ms;
            if (r.counters.count("lines")) bylines_.insert(name.substr(0, name.find('/')));
            const auto f = r.counters.find("minflt");
            if (f != r.counters.end()) {
                const auto [at, first] = faults_.emplace(name, double(f->second.value));
                if (!first) at->second = std::min(at->second, double(f->second.value));
            }
        }
    }

    void Finalize() override {
        std::FILE* out = stdout;
        std::fprintf(out, "\nRatios (CPU time of this run):\n");
        // name/N beside name_floor/N.
        for (const auto& [name, ms] : cost_) {
            const std::size_t slash = name.find('/');
            if (slash == std::string::npos || (slash >= 6 && name.compare(slash - 6, 6, "_floor") == 0)) continue;
            const std::string floor = name.substr(0, slash) + "_floor" + name.substr(slash);
            const auto f = cost_.find(floor);
            if (f != cost_.end())
                std::fprintf(out, "  %-28s %9.3f ms = %6.2f x %s (%.3f ms)\n", name.c_str(), ms, ms / f->second,
                             floor.c_str(), f->second);
        }
        // The largest size to the smallest, per benchmark.
        std::map<std::string, std::map<long, double>> bysize;
        for (const auto& [name, ms] : cost_) {
            const std::size_t slash = name.find('/');
            if (slash == std::string::npos) continue;
            bysize[name.substr(0, slash)][std::atol(name.c_str() + slash + 1)] = ms;
        }
        for (const auto& [base, sizes] : bysize) {
            if (sizes.size() < 2) continue;
            const auto lo = sizes.begin(), hi = std::prev(sizes.end());
            if (bylines_.count(base)) {
                // Sized in lines: the exponent of the growth, 1 for a cost that grows as the lines do.
                const double n = double(hi->first) / double(lo->first), t = hi->second / lo->second;
                std::fprintf(out, "  %-28s /%ld to /%ld: %6.1f x the time for %.0f x the lines: growth exponent %.2f\n",
                             base.c_str(), hi->first, lo->first, t, n, std::log(t) / std::log(n));
                continue;
            }
            std::fprintf(out, "  %-28s /%ld to /%ld: %6.1f x the time for %.0f x the pixels\n", base.c_str(), hi->first,
                         lo->first, hi->second / lo->second, double(hi->first) * hi->first / (double(lo->first) * lo->first));
        }
        for (const auto& [name, n] : faults_) std::fprintf(out, "  %-28s %9.0f minor page faults per run\n", name.c_str(), n);
        std::fflush(out);
    }

private:
    std::map<std::string, double> cost_;
    std::map<std::string, double> faults_;  // counter "minflt", the smallest of the repetitions
    std::set<std::string> bylines_;         // benchmarks whose size is a count of lines (counter "lines")
};

// main of a benchmark program: the options, the benchmarks, the ratios.
inline int runbenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    benchmark::Shutdown();
    return 0;
}

}  // namespace kxbench
