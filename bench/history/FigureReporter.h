#pragma once
// The console's report of the benchmarks, with each run's figures kept by the run's name for
// the lines after the table that set one run against another (a rate against its baseline).

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class FigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            std::map<std::string, double>& figures = m_runs[run.benchmark_name()];
            for (const auto& [name, counter] : run.counters)
                figures[name] = counter.value;
            figures[kRealTime] = run.GetAdjustedRealTime();
        }
    }

    // The counter (items_per_second, or kRealTime: the time an iteration in the run's unit) of
    // the first run whose name begins with prefix; 0 when there is none.
    double figure(const std::string& prefix, const std::string& counter) const
    {
        for (const auto& [name, figures] : m_runs)
            if (name.rfind(prefix, 0) == 0) {
                const auto it = figures.find(counter);
                return it == figures.end() ? 0 : it->second;
            }
        return 0;
    }

    static constexpr const char* kRealTime = "real_time";

private:
    std::map<std::string, std::map<std::string, double>> m_runs;
};
