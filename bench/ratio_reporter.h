// RatioReporter: the console report of a benchmark run, then a table of ratios between its
// cases. A case's time is its median when the run has repetitions, otherwise its one run;
// case names lose their "/iterations:N" suffix. Benchmarks that print more derive from it.
#pragma once

#include "engine/sqlite/library_settings.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mnemora::bench {

struct Ratio {
    std::string label;
    std::string numerator;    // case name
    std::string denominator;  // case name
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<Ratio> ratios = {}) : ratios_(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            std::string name = run.run_name.str();
            name = name.substr(0, name.find("/iterations"));
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && !medians_.count(name))) {
                wall_[name] = run.GetAdjustedRealTime();
                cpu_[name] = run.GetAdjustedCPUTime();
                if (median) medians_.insert(name);
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (ratios_.empty()) return;
        std::printf("\n%-24s %14s %14s %8s\n", "ratio", "numerator", "denominator", "ratio");
        for (const Ratio& ratio : ratios_) {
            const double a = wall(ratio.numerator), b = wall(ratio.denominator);
            if (a <= 0 || b <= 0) continue;
            std::printf("%-24s %14.2f %14.2f %7.2fx\n", ratio.label.c_str(), a, b, a / b);
        }
    }

    // The case's time in the unit it was reported in; 0 when it did not run.
    double wall(const std::string& name) const { return find(wall_, name); }
    double cpu(const std::string& name) const { return find(cpu_, name); }

private:
    static double find(const std::map<std::string, double>& times, const std::string& name) {
        const auto it = times.find(name);
        return it == times.end() ? 0.0 : it->second;
    }

    std::vector<Ratio> ratios_;
    std::map<std::string, double> wall_;
    std::map<std::string, double> cpu_;
    std::set<std::string> medians_;
};

// Runs the benchmarks that the command line selects and reports them through `reporter`.
// The engine's SQLite settings come first: a raw case that opened a database before them
// would leave the engine's cases with the library's defaults.
inline int runBenchmarks(int argc, char** argv, RatioReporter& reporter) {
    engine::sqlite::applyLibrarySettings();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace mnemora::bench
