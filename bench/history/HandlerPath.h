#pragma once
// The window thread's side of a position report in the history benchmarks: the handler's
// values made into a report, one busy second of them (BusyDay: 150 reports) an iteration,
// each handed on to whatever keeps the history (nothing, for the baseline). Items are reports.

#include "history/core/HistoryTypes.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace HandlerPath {

constexpr int kBatch = 150;  // one second of the busy day

// The handler's values turned into a report: what the window thread does with or without the history.
inline PositionReport makeReport(const PositionReport& wire, qint64 now)
{
    PositionReport r;
    r.t = now;
    r.phone = wire.phone;
    r.name = wire.name;
    r.x = wire.x;
    r.y = wire.y;
    r.lon = wire.lon;
    r.lat = wire.lat;
    r.connected = wire.connected;
    return r;
}

// keep(report) is the history's part: a no-op for the baseline, HistoryRecorder::record otherwise.
template <class Keep>
void run(benchmark::State& state, const std::vector<PositionReport>& stream, Keep&& keep)
{
    size_t k = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i, k = (k + 1) % stream.size()) {
            PositionReport r = makeReport(stream[k], qint64(k));
            benchmark::DoNotOptimize(r);
            keep(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

}  // namespace HandlerPath
