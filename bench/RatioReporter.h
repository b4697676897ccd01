#pragma once

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

// Prints every benchmark and, at the end, each "Ours" figure as a ratio of its "Bare" twin, with
// the counters the benchmarks set (rows per second, peak memory).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(const char* what) : what(what) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %12s %12s %8s\n", what, "bare", "ours", "ratio");
        for (const auto& [name, time] : times) {
            const auto at = name.find("_Ours");
            if (at == std::string::npos)
                continue;
            const std::string twin = name.substr(0, at) + "_Bare" + name.substr(at + 5);
            if (!times.count(twin))
                continue;
            std::printf("%-28s %12.2f %12.2f %8.2f\n", name.substr(3, at - 3).c_str(), times[twin], time,
                        time / times[twin]);
        }
    }

  private:
    const char* what;
    std::map<std::string, double> times;
};
