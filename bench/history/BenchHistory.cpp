// The position history under the load of a busy day (BusyDay.h):
//   BM_ReportBaseline / BM_Record  the window thread's side: a report made from the handler's
//       values, against the same with HistoryRecorder::record added (the writer thread
//       writing a real file meanwhile); the difference is what recording costs a report.
//   busy day (printed before the benchmarks)  5.4 million reports through the writer's own
//       code (one transaction a simulated second, thinning with the default settings) into
//       a real file: its size and the rows kept.
//   BM_SnapshotAt  where all 300 members were at a moment of that day (replay calls it every
//       frame); BM_Trail  a member's last 30 minutes.

#include "BusyDay.h"
#include "FigureReporter.h"
#include "HandlerPath.h"

#include "history/core/HistoryReader.h"
#include "history/core/HistoryRecorder.h"
#include "history/core/HistoryStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

struct World {
    QTemporaryDir dir;
    QString dayFile;
    std::vector<PositionReport> stream;  // the first 20 minutes of the day, for the recording benchmarks
    std::unique_ptr<HistoryRecorder> recorder;
    std::unique_ptr<HistoryReader> reader;
};
World* g_world = nullptr;

void BM_ReportBaseline(benchmark::State& state)
{
    HandlerPath::run(state, g_world->stream, [](const PositionReport&) {});
}

void BM_Record(benchmark::State& state)
{
    HistoryRecorder& recorder = *g_world->recorder;
    HandlerPath::run(state, g_world->stream, [&](const PositionReport& r) { recorder.record(r); });
}

void BM_SnapshotAt(benchmark::State& state)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<qint64> second(600, BusyDay::kSeconds - 1);
    qint64 members = 0;
    for (auto _ : state) {
        const QList<PositionReport> rows = g_world->reader->snapshotAt(BusyDay::kStart + second(random) * 1000, 10 * 60 * 1000);
        members += rows.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["members"] = double(members) / double(state.iterations());
}

void BM_Trail(benchmark::State& state)
{
    std::mt19937 random(8);
    std::uniform_int_distribution<qint64> second(1800, BusyDay::kSeconds - 1);
    std::uniform_int_distribution<int> member(0, BusyDay::kMembers - 1);
    const std::vector<PositionReport>& stream = g_world->stream;
    qint64 points = 0;
    for (auto _ : state) {
        const qint64 to = BusyDay::kStart + second(random) * 1000;
        const QList<TrailPoint> trail = g_world->reader->trail(stream[size_t(member(random))].phone, to - 30 * 60 * 1000, to);
        points += trail.size();
        benchmark::DoNotOptimize(trail);
    }
    state.counters["points"] = double(points) / double(state.iterations());
}

BENCHMARK(BM_ReportBaseline)->MinTime(1.0);
BENCHMARK(BM_Record)->MinTime(1.0);
BENCHMARK(BM_SnapshotAt)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Trail)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// Writes the busy day into a file as the writer does, and prints what it came to.
void WriteBusyDay(World& world)
{
    // BENCH_HISTORY_DAY_FILE keeps the day's file for a look with sqlite3.
    world.dayFile = qEnvironmentVariable("BENCH_HISTORY_DAY_FILE", world.dir.filePath(QStringLiteral("busy-day.db")));
    QFile::remove(world.dayFile);
    HistoryStore store(world.dayFile, ThinningRule{10, 30000});
    QString why;
    if (store.open(&why) != HistoryStore::Opened::Ready)
        qFatal("cannot open the busy day's file: %s", qPrintable(why));
    qint64 reports = 0;
    QElapsedTimer clock;
    clock.start();
    BusyDay::generate([&](std::deque<PositionReport>& second) {
        reports += qint64(second.size());
        if (world.stream.size() < 20 * 60 * HandlerPath::kBatch)
            world.stream.insert(world.stream.end(), second.begin(), second.end());
        if (!store.write(second, {}, &why))
            qFatal("writing the busy day failed: %s", qPrintable(why));
    });
    const double seconds = clock.elapsed() / 1000.0;
    store.checkpoint();
    store.close();
    const qint64 bytes = QFileInfo(world.dayFile).size();
    HistoryReader reader(world.dayFile);
    const qint64 rows = reader.positions(BusyDay::kStart, BusyDay::kStart + qint64(BusyDay::kSeconds) * 1000, {}).size();
    std::printf("busy day: %lld reports (300 members, 150 a second, 10 hours) -> %lld rows kept (%.1f %%), "
                "file %.1f MB (%.1f bytes a row), written in %.1f s (%.0f reports/s)\n",
                reports, rows, 100.0 * double(rows) / double(reports), bytes / 1e6, double(bytes) / double(rows),
                seconds, double(reports) / seconds);
    std::fflush(stdout);
}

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
    world->recorder = std::make_unique<HistoryRecorder>(world->dir.filePath(QStringLiteral("recording.db")), HistoryOptions());

    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double base = reporter.figure("BM_ReportBaseline", "items_per_second");
    const double record = reporter.figure("BM_Record", "items_per_second");
    if (base > 0 && record > 0)
        std::printf("recording: %.0f ns a report (%.0f ns with it, %.0f ns without); %.3f x the baseline's rate\n",
                    1e9 / record - 1e9 / base, 1e9 / record, 1e9 / base, record / base);
    std::fflush(stdout);
    world->recorder.reset();
    world->reader.reset();
    g_world = nullptr;
    world.reset();
    benchmark::Shutdown();
    return 0;
}
