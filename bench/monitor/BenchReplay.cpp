// One step of the replay on the map, for a busy day (BusyDay.h: 300 members reporting every
// 2 s for 10 hours, written into a real history file as the writer does):
//   BM_ReplayStepCalls  the window's part of a step at 60x (12 s of the day in 200 ms): the
//       page calls that take the map from one moment to the next, built as script text and
//       gathered into one batch as the map bridge sends them;
//   BM_ReplayStep  the same with the moment read from the file first (that read runs on the
//       history's own thread in the monitor; here it is counted in).
// A step must stay well within one frame (16 ms) for the replay to run smoothly.

#include "BusyDay.h"

#include "history/core/HistoryReader.h"
#include "history/core/HistoryStore.h"
#include "link/MapCalls.h"
#include "link/MapScripts.h"
#include "monitor/map/MapScriptBatch.h"
#include "monitor/past/ReplayFrame.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kStepMs = 200 * 60;               // a 200 ms step at 60x
constexpr qint64 kMaxAgeMs = 300 * 1000;           // lost_after_s
constexpr qint64 kReplayFrom = BusyDay::kStart + 3600 * 1000;

// Stands in for the map bridge: each call made into its script text and gathered in the
// batch that goes to the page as one run.
class BatchingPage : public MapCalls {
public:
    void RunMapScript(const QString& script) override { m_batch.addScript(script); }
    void CallMapFunction(const QString& name, const QStringList& args) override
    {
        m_batch.addCall(name, args, MapFunctionCallScript(name, args));
    }
    // The step's batch as the page gets it.
    QString send() { return m_batch.take(); }

private:
    MapScriptBatch m_batch;
};

struct World {
    QTemporaryDir dir;
    QString dayFile;
    std::unique_ptr<HistoryReader> reader;
    std::vector<QList<PositionReport>> moments;  // consecutive steps of an hour of the day
};
World* g_world = nullptr;

void WriteBusyDay(World& world)
{
    world.dayFile = world.dir.filePath(QStringLiteral("busy-day.db"));
    HistoryStore store(world.dayFile, ThinningRule{10, 30000});
    QString why;
    if (store.open(&why) != HistoryStore::Opened::Ready)
        qFatal("cannot open the busy day's file: %s", qPrintable(why));
    BusyDay::generate([&](std::deque<PositionReport>& second) {
        if (!store.write(second, {}, &why))
            qFatal("writing the busy day failed: %s", qPrintable(why));
    });
    store.checkpoint();
    store.close();
}

void BM_ReplayStepCalls(benchmark::State& state)
{
    const auto& moments = g_world->moments;
    ReplayFrame frame;
    BatchingPage page;
    size_t k = 0;
    qint64 calls = 0;
    qint64 members = 0;
    for (auto _ : state) {
        const QList<PositionReport>& moment = moments[k];
        k = (k + 1) % moments.size();
        calls += frame.show(moment, page);
        members += moment.size();
        const QString script = page.send();
        benchmark::DoNotOptimize(script);
    }
    state.counters["members"] = double(members) / double(state.iterations());
    state.counters["calls"] = double(calls) / double(state.iterations());
}

void BM_ReplayStep(benchmark::State& state)
{
    HistoryReader& reader = *g_world->reader;
    ReplayFrame frame;
    BatchingPage page;
    qint64 t = kReplayFrom;
    qint64 calls = 0;
    for (auto _ : state) {
        const QList<PositionReport> moment = reader.snapshotAt(t, kMaxAgeMs);
        calls += frame.show(moment, page);
        const QString script = page.send();
        benchmark::DoNotOptimize(script);
        t += kStepMs;
        if (t > BusyDay::kStart + qint64(BusyDay::kSeconds) * 1000)
            t = kReplayFrom;
    }
    state.counters["calls"] = double(calls) / double(state.iterations());
}

BENCHMARK(BM_ReplayStepCalls)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReplayStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto world = std::make_unique<World>();
    g_world = world.get();
    WriteBusyDay(*world);
    world->reader = std::make_unique<HistoryReader>(world->dayFile);
    for (qint64 t = kReplayFrom; world->moments.size() < 300; t += kStepMs)
        world->moments.push_back(world->reader->snapshotAt(t, kMaxAgeMs));
    std::printf("replay: %zu steps of 12 s from a busy day, %lld members at the first\n", world->moments.size(),
                qlonglong(world->moments.front().size()));
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    world->reader.reset();
    g_world = nullptr;
    return 0;
}
