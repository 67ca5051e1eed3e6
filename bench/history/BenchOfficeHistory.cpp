// The history in an office's PostgreSQL database against the SQLite file of one PC, side by
// side in one process. The database is on a server of the run's own on loopback
// (PgTestServer: fsync on, reached over TCP as its superuser), one fresh database for each
// benchmark that writes, migrated by HistoryStore::open; the file is in a temporary folder.
//   BM_WriteFile/n, BM_WriteOffice/n  HistoryStore::write of one-second batches as the writer
//       thread hands them over, one transaction each, thinned by the default rule: n = 150 is a
//       second of the busy office (BusyDay.h: 300 members reporting every 2 s), n = 1500 ten
//       times that (each member's reports again under nine other phones: 3,000 members).
//       Timed is the write alone (manual time), as fast as the writer takes the batches:
//       reports a second, and the time a batch takes to be committed (latency_ms, its mean,
//       and latency_p99_ms); headroom: the seconds of the office the writer commits in a second.
//   BM_WriteFormation/n  the same on a pg_auto_failover formation of the run's own
//       (BenchFormation.h): each commit waits for the standby to have it (synchronous
//       replication), against BM_WriteOffice's single server.
//   BM_HandlerNone, BM_HandlerFile, BM_HandlerOffice  the window thread's side of a report
//       (HandlerPath.h) without a history, with HistoryRecorder on a file and on the office
//       database (its writer thread writing meanwhile); the target: the office's at least 0.9x
//       of none.
//   BM_ReportFile/w, BM_ReportOffice/w  ReportBuilder over bench_report's busy day (ReportDay.h,
//       about 2.8 million rows) with w workers, wall time and the process's CPU time. The day is
//       stored in both before the first of them runs (the office's by several writers at once,
//       each with its share of the members, so that the run stays short; the rows are the
//       same, as the thinning goes member by member).

#include "BenchFormation.h"
#include "FigureReporter.h"
#include "HandlerPath.h"
#include "ReportDay.h"
#include "ReportRun.h"

#include "history/core/HistoryReader.h"
#include "history/office/ReaderSlots.h"
#include "history/core/HistoryRecorder.h"
#include "history/core/HistoryStore.h"
#include "history/office/OfficeLease.h"
#include "staff/BusinessDay.h"
#include "tests/support/PgTestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QHash>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace {

constexpr int kStreamSeconds = 20 * 60;  // the busy day's first minutes (bench_history's stream too)
constexpr int kWarmUpSeconds = 60;       // written before the timing begins
constexpr int kWrittenSeconds = 300;     // timed: five minutes of the office, enough for the p99
constexpr int kCopies = 10;              // the ten-fold office: each member and nine more like them
constexpr int kFillWriters = 6;          // the writers that store the report's day in the office database
constexpr int kFillBatchSeconds = 60;
const ThinningRule kRule{10, 30000};     // the writer's default thinning
const QString kStore = QStringLiteral("busy_store");

// A place the benchmarks write into, opened on first use and written on from there.
struct Writing {
    HistoryPlace place;
    std::unique_ptr<HistoryStore> store;
    size_t next = 0;  // the next second of the stream
};

// Where a benchmark writes.
enum class Where { File, Office, Formation };

struct World {
    PgTestServer server;
    BenchFormation formation;
    QTemporaryDir dir;
    std::vector<std::deque<PositionReport>> seconds;  // the stream, second by second
    std::vector<PositionReport> handlerStream;          // the same in one run, for the handler path
    QHash<QString, std::array<QString, kCopies - 1>> otherPhones;  // the ten-fold office's other members
    std::map<std::pair<Where, int>, Writing> writing;               // by (where, reports a batch)
    std::unique_ptr<HistoryRecorder> fileRecorder;
    std::unique_ptr<HistoryRecorder> officeRecorder;

    TrackRules rules;
    QDate day;
    HistoryPlace dayFile;
    HistoryPlace dayOffice;
    qint64 dayRows = 0;
    bool dayStored = false;
    QString dayError;  // why the day could not be stored
};
World* g_world = nullptr;

// The report day's writers share one lease, taken by the first of them.
struct SharedLease {
    QMutex mutex;
    std::unique_ptr<OfficeLease> lease;
};

bool RecordShared(HistoryStore& store, SharedLease& shared, QString* why)
{
    QMutexLocker lock(&shared.mutex);
    if (!shared.lease) {
        shared.lease = std::make_unique<OfficeLease>(kStore, 3600 * 1000);
        if (shared.lease->check(store.database(), why) != OfficeLease::State::Held)
            return false;
    }
    return store.startRecording(shared.lease->holderId(), shared.lease->epoch(), why);
}

HistoryPlace Office(const QString& database)
{
    QString why;
    if (!g_world->server.createDatabase(database, &why))
        qFatal("cannot make the database %s: %s", qPrintable(database), qPrintable(why));
    return HistoryPlace::onServer(g_world->server.connectionString(database), kStore);
}

// The stream's second at index, a lap's time later for every time the stream was used up,
// with each report followed by those of its copies.
void Batch(size_t index, int copies, std::deque<PositionReport>* batch)
{
    const std::deque<PositionReport>& second = g_world->seconds[index % g_world->seconds.size()];
    const qint64 lapMs = qint64(index / g_world->seconds.size()) * qint64(g_world->seconds.size()) * 1000;
    batch->clear();
    for (const PositionReport& r : second) {
        batch->push_back(r);
        batch->back().t += lapMs;
        const auto& others = *g_world->otherPhones.constFind(r.phone);
        for (int c = 1; c < copies; ++c) {
            batch->push_back(batch->back());
            batch->back().phone = others[size_t(c - 1)];
        }
    }
}

HistoryPlace Formation(const QString& database)
{
    QString why;
    const HistoryPlace place = g_world->formation.database(database, kStore, &why);
    if (place.isEmpty())
        qFatal("cannot make the database %s on the formation: %s", qPrintable(database), qPrintable(why));
    return place;
}

void Write(benchmark::State& state, Where where)
{
    const bool office = where != Where::File;
    const int reportsABatch = int(state.range(0));
    const int copies = reportsABatch / HandlerPath::kBatch;
    Writing& w = g_world->writing[{where, reportsABatch}];
    QString why;
    if (!w.store) {
        const QString name = QStringLiteral("write_%1").arg(reportsABatch);
        w.place = where == Where::Office      ? Office(name)
                  : where == Where::Formation ? Formation(name)
                                              : HistoryPlace(g_world->dir.filePath(name + QStringLiteral(".db")));
        w.store = std::make_unique<HistoryStore>(w.place, kRule);
        if (w.store->open(&why) != HistoryStore::Opened::Ready
            || (office && !OfficeLease::recordAlone(*w.store, kStore, &why))) {
            state.SkipWithError(qPrintable(why));
            return;
        }
    }
    std::deque<PositionReport> batch;
    // The first seconds name every member: the rows that make them are no part of a second's cost.
    while (w.next < kWarmUpSeconds) {
        Batch(w.next++, copies, &batch);
        if (!w.store->write(batch, {}, &why)) {
            state.SkipWithError(qPrintable(why));
            return;
        }
    }
    std::vector<double> latencies;
    qint64 reports = 0;
    for (auto _ : state) {
        Batch(w.next++, copies, &batch);
        const auto start = std::chrono::steady_clock::now();
        const bool written = w.store->write(batch, {}, &why);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (!written) {
            state.SkipWithError(qPrintable(why));
            return;
        }
        latencies.push_back(seconds * 1e3);
        reports += qint64(batch.size());
    }
    std::sort(latencies.begin(), latencies.end());
    const double total = std::accumulate(latencies.begin(), latencies.end(), 0.0);
    state.counters["latency_ms"] = total / double(latencies.size());
    state.counters["latency_p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    // Batches committed a second, each a second of the office: how many times its rate the writer takes.
    state.counters["headroom"] = double(latencies.size()) / (total / 1e3);
    state.SetItemsProcessed(reports);
}

void BM_WriteFile(benchmark::State& state)
{
    Write(state, Where::File);
}

void BM_WriteOffice(benchmark::State& state)
{
    Write(state, Where::Office);
}

void BM_WriteFormation(benchmark::State& state)
{
    Write(state, Where::Formation);
}

void BM_HandlerNone(benchmark::State& state)
{
    HandlerPath::run(state, g_world->handlerStream, [](const PositionReport&) {});
}

void BM_HandlerFile(benchmark::State& state)
{
    HistoryRecorder& recorder = *g_world->fileRecorder;
    HandlerPath::run(state, g_world->handlerStream, [&](const PositionReport& r) { recorder.record(r); });
}

void BM_HandlerOffice(benchmark::State& state)
{
    HistoryRecorder& recorder = *g_world->officeRecorder;
    HandlerPath::run(state, g_world->handlerStream, [&](const PositionReport& r) { recorder.record(r); });
}

// Stores the report's day at place: the members whose number (in the order the day first
// names them) is share modulo shares, in one transaction a kFillBatchSeconds.
QString StoreShare(const HistoryPlace& place, int share, int shares)
{
    static SharedLease lease;
    HistoryStore store(place, kRule);
    QString why;
    if (store.open(&why) != HistoryStore::Opened::Ready || (place.isServer() && !RecordShared(store, lease, &why)))
        return why;
    QHash<QString, int> numbers;
    std::deque<PositionReport> reports;
    std::deque<HistoryEvent> events;
    int seconds = 0;
    ReportDay::generate([&](std::deque<PositionReport>& second, std::deque<HistoryEvent>& secondEvents) {
        if (!why.isEmpty())
            return;
        for (const PositionReport& r : second) {
            auto number = numbers.constFind(r.phone);
            if (number == numbers.cend())
                number = numbers.insert(r.phone, int(numbers.size()));
            if (*number % shares == share)
                reports.push_back(r);
        }
        if (share == 0)
            events.insert(events.end(), secondEvents.begin(), secondEvents.end());
        if (++seconds % kFillBatchSeconds == 0) {
            if (!store.write(reports, events, &why))
                return;
            reports.clear();
            events.clear();
        }
    });
    if (why.isEmpty() && !store.write(reports, events, &why))
        return why;
    if (!place.isServer())
        store.checkpoint();
    return why;
}

// The day's positions as the report reads them; -1 with why when they cannot be read.
qint64 DayRows(const HistoryPlace& place, QString* why)
{
    const auto span = BusinessDay(g_world->rules.dayStartsAtMinutes).spanOf(g_world->day);
    HistoryReader reader(place);
    qint64 rows = 0;
    if (!reader.memberPoints(span.first, span.second - 1, {}, [&](const HistoryMember&, const MemberPoint&) {
            ++rows;
            return true;
        })) {
        *why = reader.errorText();
        return -1;
    }
    return rows;
}

// Stores the report's day in the file and in the office database, all writers at once.
bool StoreDay(QString* why)
{
    World& world = *g_world;
    world.dayFile = HistoryPlace(world.dir.filePath(QStringLiteral("report-day.db")));
    world.dayOffice = Office(QStringLiteral("report_day"));
    // The tables are made once, before the writers share them out.
    {
        HistoryStore store(world.dayOffice, kRule);
        if (store.open(why) != HistoryStore::Opened::Ready)
            return false;
    }
    QElapsedTimer clock;
    clock.start();
    std::vector<QString> failures(kFillWriters + 1);
    std::vector<std::thread> writers;
    writers.emplace_back([&] { failures[0] = StoreShare(world.dayFile, 0, 1); });
    for (int share = 0; share < kFillWriters; ++share)
        writers.emplace_back([&, share] { failures[size_t(share + 1)] = StoreShare(world.dayOffice, share, kFillWriters); });
    for (std::thread& writer : writers)
        writer.join();
    for (const QString& failure : failures)
        if (!failure.isEmpty()) {
            *why = failure;
            return false;
        }
    const double storedS = clock.elapsed() / 1000.0;
    // What the server's autovacuum does over a day: the visibility map then lets the report's
    // read come from the index alone.
    {
        HistoryStore store(world.dayOffice, kRule);
        if (store.open(why) != HistoryStore::Opened::Ready || !store.execForTest(QStringLiteral("VACUUM (ANALYZE)"), why))
            return false;
    }
    const qint64 fileRows = DayRows(world.dayFile, why);
    const qint64 officeRows = fileRows < 0 ? -1 : DayRows(world.dayOffice, why);
    if (officeRows < 0)
        return false;
    if (fileRows != officeRows) {
        *why = QStringLiteral("the day holds %1 rows in the file but %2 in the office database").arg(fileRows).arg(officeRows);
        return false;
    }
    world.dayRows = fileRows;
    std::printf("report day %s stored in both in %.1f s: %lld rows in each\n", qPrintable(world.day.toString(Qt::ISODate)),
                storedS, fileRows);
    std::fflush(stdout);
    return true;
}

void Report(benchmark::State& state, bool office)
{
    World& world = *g_world;
    if (!world.dayStored && world.dayError.isEmpty())
        world.dayStored = StoreDay(&world.dayError);
    if (!world.dayStored) {
        state.SkipWithError(qPrintable(world.dayError));
        return;
    }
    ReportRun::build(state, office ? world.dayOffice : world.dayFile, world.rules, world.day, world.day, world.dayRows);
}

void BM_ReportFile(benchmark::State& state)
{
    Report(state, false);
}

void BM_ReportOffice(benchmark::State& state)
{
    Report(state, true);
}

// The write benchmarks' argument: reports a batch. The report's: the builder's workers.
BENCHMARK(BM_WriteFile)->Arg(HandlerPath::kBatch)->Arg(kCopies * HandlerPath::kBatch)->UseManualTime()
    ->Iterations(kWrittenSeconds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOffice)->Arg(HandlerPath::kBatch)->Arg(kCopies * HandlerPath::kBatch)->UseManualTime()
    ->Iterations(kWrittenSeconds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFormation)->Arg(HandlerPath::kBatch)->Arg(kCopies * HandlerPath::kBatch)->UseManualTime()
    ->Iterations(kWrittenSeconds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandlerNone);
BENCHMARK(BM_HandlerFile);
BENCHMARK(BM_HandlerOffice);
BENCHMARK(BM_ReportFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Arg(1)->Arg(4);
BENCHMARK(BM_ReportOffice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Arg(1)->Arg(4);

// The stream of the busy day's first minutes, and the phones of the ten-fold office's other members.
void Prepare(World& world)
{
    world.day = BusinessDay(world.rules.dayStartsAtMinutes).dayOf(BusyDay::kStart);
    BusyDay::generate([&](std::deque<PositionReport>& second) {
        if (world.seconds.size() == kStreamSeconds)
            return;
        world.seconds.push_back(second);
        world.handlerStream.insert(world.handlerStream.end(), second.begin(), second.end());
        for (const PositionReport& r : second) {
            if (world.otherPhones.contains(r.phone))
                continue;
            std::array<QString, kCopies - 1>& others = world.otherPhones[r.phone];
            // 010-… are the day's own phones; 011-… to 019-… their copies'.
            for (int c = 1; c < kCopies; ++c)
                others[size_t(c - 1)] = QStringLiteral("01%1").arg(c) + r.phone.mid(3);
        }
    });
}

// Reports a second (or an iteration's time, for the reports) of a run against its baseline's.
void Compare(const FigureReporter& reporter, const char* what, const char* run, const char* baseline,
             const char* figure, double target = 0)
{
    const double value = reporter.figure(run, figure);
    const double base = reporter.figure(baseline, figure);
    if (value <= 0 || base <= 0)
        return;
    std::printf("%-44s %12.4g against %12.4g: %.3f x", what, value, base, value / base);
    if (target > 0)
        std::printf("; target %.2f x: %s", target, value / base >= target ? "met" : "MISSED");
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    ReportDay::useSeoulTime();
    QCoreApplication app(argc, argv);
    // The report's workers read side by side, as on the file: the monitor's turn-taking of its
    // connections is not what is measured here.
    ReaderSlots::setLimit(0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        qFatal("Qt's PostgreSQL driver QPSQL is not available: install libqt6sql6-psql");
    auto world = std::make_unique<World>();
    g_world = world.get();
    QString why;
    if (!world->server.start(&why))
        qFatal("cannot start the PostgreSQL server: %s", qPrintable(why));
    if (!world->formation.start(false, &why))
        qFatal("cannot start the pg_auto_failover formation: %s", qPrintable(why));
    Prepare(*world);
    world->fileRecorder = std::make_unique<HistoryRecorder>(world->dir.filePath(QStringLiteral("recording.db")), HistoryOptions());
    world->officeRecorder = std::make_unique<HistoryRecorder>(Office(QStringLiteral("recording")), HistoryOptions());

    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const char* rate = "items_per_second";
    const char* time = FigureReporter::kRealTime;
    std::printf("\noffice database against the file (or none), x of the baseline:\n");
    Compare(reporter, "write, 150 a batch: reports/s", "BM_WriteOffice/150/", "BM_WriteFile/150/", rate);
    Compare(reporter, "write, 150 a batch: commit ms, mean", "BM_WriteOffice/150/", "BM_WriteFile/150/", "latency_ms");
    Compare(reporter, "write, 150 a batch: commit ms, p99", "BM_WriteOffice/150/", "BM_WriteFile/150/", "latency_p99_ms");
    Compare(reporter, "write, 1500 a batch: reports/s", "BM_WriteOffice/1500/", "BM_WriteFile/1500/", rate);
    Compare(reporter, "write, 1500 a batch: commit ms, mean", "BM_WriteOffice/1500/", "BM_WriteFile/1500/", "latency_ms");
    Compare(reporter, "write, 1500 a batch: commit ms, p99", "BM_WriteOffice/1500/", "BM_WriteFile/1500/", "latency_p99_ms");
    std::printf("\nformation (synchronous standby) against one server, x of the baseline:\n");
    for (const char* n : {"150", "1500"}) {
        const std::string run = std::string("BM_WriteFormation/") + n + "/";
        const std::string base = std::string("BM_WriteOffice/") + n + "/";
        for (const auto& [what, figure] : {std::pair{"reports/s", rate}, std::pair{"commit ms, mean", "latency_ms"},
                                          std::pair{"commit ms, p99", "latency_p99_ms"}})
            Compare(reporter, (std::string("write, ") + n + " a batch: " + what).c_str(), run.c_str(), base.c_str(), figure);
    }
    Compare(reporter, "handler path, file: reports/s", "BM_HandlerFile", "BM_HandlerNone", rate);
    Compare(reporter, "handler path, office: reports/s", "BM_HandlerOffice", "BM_HandlerNone", rate, 0.9);
    Compare(reporter, "handler path, office against file: reports/s", "BM_HandlerOffice", "BM_HandlerFile", rate);
    const double none = reporter.figure("BM_HandlerNone", rate);
    const double file = reporter.figure("BM_HandlerFile", rate);
    const double office = reporter.figure("BM_HandlerOffice", rate);
    if (none > 0 && file > 0 && office > 0)
        std::printf("handler path: %.1f ns a report without a history, %.1f ns with the file, %.1f ns with the office database\n",
                    1e9 / none, 1e9 / file, 1e9 / office);
    Compare(reporter, "report, 1 worker: ms", "BM_ReportOffice/1/", "BM_ReportFile/1/", time);
    Compare(reporter, "report, 4 workers: ms", "BM_ReportOffice/4/", "BM_ReportFile/4/", time);
    std::fflush(stdout);

    world->officeRecorder.reset();
    world->fileRecorder.reset();
    world->writing.clear();
    g_world = nullptr;
    world.reset();
    benchmark::Shutdown();
    return 0;
}
