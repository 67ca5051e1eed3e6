#pragma once
// Timing ReportBuilder::build in the report benchmarks: a new builder each iteration over the
// history place, with the benchmark's first argument as its workers; besides the wall time,
// the process's CPU time over all threads (cpu_ms), the report's members and the rows read.

#include "history/core/HistoryPlace.h"
#include "report/ReportBuilder.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace ReportRun {

inline double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

inline void build(benchmark::State& state, const HistoryPlace& place, const TrackRules& rules, const ReportRange& range,
                  qint64 rows);

inline void build(benchmark::State& state, const HistoryPlace& place, const TrackRules& rules, const QDate& first,
                  const QDate& last, qint64 rows)
{
    build(state, place, rules, ReportRange{first, last, {}}, rows);
}

inline void build(benchmark::State& state, const HistoryPlace& place, const TrackRules& rules, const ReportRange& range,
                  qint64 rows)
{
    double cpu = 0;
    int members = 0;
    for (auto _ : state) {
        const double before = cpuMs();
        ReportBuilder builder(place, rules);
        builder.setWorkers(int(state.range(0)));
        const std::optional<Report> report = builder.build(range);
        cpu += cpuMs() - before;
        if (!report) {
            state.SkipWithError(qPrintable(builder.errorText()));
            return;
        }
        members = int(report->members.size());
        benchmark::DoNotOptimize(report);
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["members"] = members;
    state.counters["rows"] = double(rows);
    state.SetItemsProcessed(state.iterations() * rows);
}

}  // namespace ReportRun
