#pragma once
// Google Benchmark's console output, followed by the ratios of named pairs of
// runs of the same invocation: "BM_FindRowByIP/100000 / BM_FindRowByIP/1000".
// With repetitions, the median of each run is used.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct BenchmarkRatio {
    std::string numerator;
    std::string denominator;
    std::string goal;  // shown beside the ratio, e.g. "at most 1.5"
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<BenchmarkRatio> ratios) : ratios_(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians_[name] = run.GetAdjustedCPUTime();
            } else if (!run.error_occurred) {
                single_[name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRatios (processor time: on a shared machine, real time also counts the time the process waited for a processor):\n");
        for (const BenchmarkRatio& ratio : ratios_) {
            const double* numerator = timeOf(ratio.numerator);
            const double* denominator = timeOf(ratio.denominator);
            if (!numerator || !denominator) continue;
            std::printf("  %s / %s = %.2f%s%s\n", ratio.numerator.c_str(), ratio.denominator.c_str(),
                        *numerator / *denominator, ratio.goal.empty() ? "" : "  (goal: ",
                        ratio.goal.empty() ? "" : (ratio.goal + ")").c_str());
        }
        std::fflush(stdout);
    }

private:
    const double* timeOf(const std::string& name) const {
        if (auto it = medians_.find(name); it != medians_.end()) return &it->second;
        if (auto it = single_.find(name); it != single_.end()) return &it->second;
        return nullptr;
    }

    std::vector<BenchmarkRatio> ratios_;
    std::map<std::string, double> medians_;
    std::map<std::string, double> single_;
};

// A main() body: runs the benchmarks selected on the command line and prints `ratios`.
inline int runBenchmarksWithRatios(int argc, char** argv, std::vector<BenchmarkRatio> ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(std::move(ratios));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
