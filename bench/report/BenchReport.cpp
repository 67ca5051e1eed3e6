// The report over stored business days, on bench_history's busy day (BusyDay.h: 300 members
// reporting every 2 s for 10 hours, about 2.8 million rows kept) with the store of one of its
// twenty stores placed, and on thirty days of a lighter load (the busy day's rows of one
// member in six, copied onto each day of a month: about 14 million rows):
//   BM_ReportBusyDay, BM_ReportThirtyDays  ReportBuilder::build with one worker and with four,
//       wall time (UseRealTime) and the process's CPU time, all threads (cpu_ms); targets 1.5 s
//       and 5 s.
//   BM_ReadBusyDay   the read alone: HistoryReader::memberPoints with nothing done per row.
//   BM_RulesBusyDay  the rules alone: every member's points, already in memory, through
//       MemberRun.
//   BM_DaySeedBusyDay  the day so far for the live list (DayTracks::read) after a restart at
//       the busy day's end: the same read and rules as one worker's report, in the background.
//   BM_AdoptBusyDay  the window thread's side of it: the 300 members' tracks taken into a
//       staff list of 300 listed members, with ten reports each received meanwhile replayed.
// BENCH_REPORT_DIR keeps the two files there and uses them again on the next run (the busy
// day takes about a minute to write).

#include "BusyDay.h"
#include "ReportDay.h"
#include "ReportRun.h"

#include "history/core/HistoryReader.h"
#include "history/core/HistoryStore.h"
#include "report/DayTracks.h"
#include "report/MemberRun.h"
#include "report/ReportBuilder.h"
#include "staff/BusinessDay.h"
#include "staff/StaffColumns.h"
#include "staff/StaffListModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kDays = 30;
constexpr int kOneMemberIn = 6;  // the thirty days' share of the busy day's members
constexpr qint64 kDayMs = 24 * 3600 * 1000;

struct World {
    QTemporaryDir temporary;
    QString dir;
    QString dayFile;
    QString monthFile;
    QDate day;
    qint64 dayRows = 0;
    qint64 monthRows = 0;
    TrackRules rules;
    std::vector<StoreAt> stores;
    std::vector<std::vector<MemberPoint>> points;  // the busy day's, member by member
};
World* g_world = nullptr;

void BM_ReportBusyDay(benchmark::State& state)
{
    ReportRun::build(state, g_world->dayFile, g_world->rules, g_world->day, g_world->day, g_world->dayRows);
}

void BM_ReportThirtyDays(benchmark::State& state)
{
    ReportRun::build(state, g_world->monthFile, g_world->rules, g_world->day, g_world->day.addDays(kDays - 1), g_world->monthRows);
}

void BM_ReadBusyDay(benchmark::State& state)
{
    const auto span = BusinessDay(g_world->rules.dayStartsAtMinutes).spanOf(g_world->day);
    double cpu = 0;
    for (auto _ : state) {
        const double before = ReportRun::cpuMs();
        HistoryReader reader(g_world->dayFile);
        qint64 sum = 0;
        reader.memberPoints(span.first, span.second - 1, {}, [&](const HistoryMember&, const MemberPoint& p) {
            sum += p.x;
            return true;
        });
        cpu += ReportRun::cpuMs() - before;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * g_world->dayRows);
}

void BM_RulesBusyDay(benchmark::State& state)
{
    const qint64 end = BusinessDay(g_world->rules.dayStartsAtMinutes).spanOf(g_world->day).second;
    double cpu = 0;
    for (auto _ : state) {
        const double before = ReportRun::cpuMs();
        size_t rounds = 0;
        for (const std::vector<MemberPoint>& member : g_world->points) {
            MemberRun run(&g_world->rules, &g_world->stores);
            for (const MemberPoint& p : member)
                run.point(p);
            run.finish(end);
            rounds += run.rounds().size();
        }
        cpu += ReportRun::cpuMs() - before;
        benchmark::DoNotOptimize(rounds);
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * g_world->dayRows);
}

void BM_DaySeedBusyDay(benchmark::State& state)
{
    const qint64 end = BusinessDay(g_world->rules.dayStartsAtMinutes).spanOf(g_world->day).second - 1;
    double cpu = 0;
    size_t members = 0;
    for (auto _ : state) {
        const double before = ReportRun::cpuMs();
        DayTracks tracks(g_world->dayFile, g_world->rules);
        const std::optional<DaySeed> seed = tracks.read(g_world->day, end, {});
        cpu += ReportRun::cpuMs() - before;
        if (!seed) {
            state.SkipWithError(qPrintable(tracks.errorText()));
            return;
        }
        members = seed->members.size();
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["members"] = double(members);
    state.SetItemsProcessed(state.iterations() * g_world->dayRows);
}

void BM_AdoptBusyDay(benchmark::State& state)
{
    const qint64 end = BusinessDay(g_world->rules.dayStartsAtMinutes).spanOf(g_world->day).second - 1;
    DayTracks tracks(g_world->dayFile, g_world->rules);
    const std::optional<DaySeed> seed = tracks.read(g_world->day, end - 120'000, {});
    if (!seed) {
        state.SkipWithError(qPrintable(tracks.errorText()));
        return;
    }
    qint64 t = end - 60'000;
    int rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        t = end - 60'000;
        DaySeed copy = *seed;
        StaffListModel list(0);
        list.setClock([&t] { return t; });
        list.setWallClock([&t] { return t; });
        list.setTrackRules(g_world->rules);
        list.beginDaySeed();
        for (size_t i = 0; i < copy.members.size(); ++i) {
            if (i > 0)
                list.appendRow();
            list.setText(int(i), StaffColumn::Phone, copy.members[i].phone);
        }
        for (int k = 0; k < 10; ++k) {
            t += 2000;
            for (int row = 0; row < list.rowCount(); ++row) {
                list.setText(row, StaffColumn::X, QString::number(315'000 + 20 * k));
                list.setText(row, StaffColumn::Y, QStringLiteral("549000"));
                list.markReported(row);
            }
        }
        state.ResumeTiming();
        list.adoptDaySeed(std::move(copy));
        state.PauseTiming();
        rounds = 0;
        for (int row = 0; row < list.rowCount(); ++row)
            rounds += list.dayRounds(row);
        state.ResumeTiming();
    }
    state.counters["members"] = double(seed->members.size());
    state.counters["rounds"] = double(rounds);  // taken from the seed: the day's, not ten reports'
    state.SetItemsProcessed(state.iterations() * int64_t(seed->members.size()) * 10);
}

// The argument: the builder's workers (one thread, or as many as it takes by default).
BENCHMARK(BM_ReportBusyDay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Arg(1)->Arg(4);
BENCHMARK(BM_ReadBusyDay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_RulesBusyDay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DaySeedBusyDay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_AdoptBusyDay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ReportThirtyDays)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Arg(1)->Arg(4);

qint64 Scalar(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return q.value(0).toLongLong();
}

void Exec(QSqlQuery& q, const QString& what)
{
    if (!q.exec())
        qFatal("%s: %s", qPrintable(what), qPrintable(q.lastError().text()));
}

// The busy day as the writer keeps it (ReportDay.h).
void WriteBusyDay(World& world)
{
    QFile::remove(world.dayFile);
    HistoryStore store(world.dayFile, ThinningRule{10, 30000});
    QString why;
    if (store.open(&why) != HistoryStore::Opened::Ready)
        qFatal("cannot open the busy day's file: %s", qPrintable(why));
    QElapsedTimer clock;
    clock.start();
    ReportDay::generate([&](std::deque<PositionReport>& second, std::deque<HistoryEvent>& events) {
        if (!store.write(second, events, &why))
            qFatal("writing the busy day failed: %s", qPrintable(why));
    });
    store.checkpoint();
    store.close();
    std::printf("busy day written in %.1f s\n", clock.elapsed() / 1000.0);
}

// Thirty days of one member in kOneMemberIn of the busy day: each member's rows (and states)
// shifted a day at a time, written member by member so every insert goes at the end of the key.
void WriteMonth(World& world)
{
    QFile::remove(world.monthFile);
    {
        HistoryStore store(world.monthFile, ThinningRule{10, 30000});
        QString why;
        if (store.open(&why) != HistoryStore::Opened::Ready)
            qFatal("cannot open the month's file: %s", qPrintable(why));
        store.close();
    }
    QElapsedTimer clock;
    clock.start();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("month"));
        db.setDatabaseName(world.monthFile);
        if (!db.open())
            qFatal("cannot open the month's file: %s", qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode = OFF"));
        q.exec(QStringLiteral("PRAGMA synchronous = OFF"));
        q.prepare(QStringLiteral("ATTACH DATABASE ? AS busy"));
        q.addBindValue(world.dayFile);
        Exec(q, QStringLiteral("attach"));
        db.transaction();
        q.prepare(QStringLiteral("INSERT INTO members SELECT * FROM busy.members WHERE id % %1 = 1").arg(kOneMemberIn));
        Exec(q, QStringLiteral("members"));
        q.prepare(QStringLiteral("INSERT INTO events SELECT * FROM busy.events"));
        Exec(q, QStringLiteral("events"));
        QSqlQuery positions(db);
        QSqlQuery states(db);
        positions.prepare(QStringLiteral("INSERT INTO positions SELECT member, t + ?, x, y, lon, lat FROM busy.positions"
                                         " WHERE member = ? ORDER BY t"));
        states.prepare(QStringLiteral("INSERT INTO member_states SELECT member, t + ?, name, connected"
                                      " FROM busy.member_states WHERE member = ? ORDER BY t"));
        QSqlQuery ids(db);
        ids.exec(QStringLiteral("SELECT id FROM members ORDER BY id"));
        while (ids.next())
            for (int k = 0; k < kDays; ++k)
                for (QSqlQuery* insert : {&positions, &states}) {
                    insert->addBindValue(qint64(k) * kDayMs);
                    insert->addBindValue(ids.value(0));
                    Exec(*insert, QStringLiteral("copying a day"));
                }
        db.commit();
        q.exec(QStringLiteral("DETACH DATABASE busy"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("month"));
    std::printf("thirty days written in %.1f s\n", clock.elapsed() / 1000.0);
}

qint64 Rows(const QString& file)
{
    qint64 rows = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
        db.setDatabaseName(file);
        db.open();
        rows = Scalar(db, QStringLiteral("SELECT count(*) FROM positions"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return rows;
}

void Prepare(World& world)
{
    const QString kept = qEnvironmentVariable("BENCH_REPORT_DIR");
    world.dir = kept.isEmpty() ? world.temporary.path() : kept;
    QDir().mkpath(world.dir);
    world.dayFile = QDir(world.dir).filePath(QStringLiteral("report-busy-day.db"));
    world.monthFile = QDir(world.dir).filePath(QStringLiteral("report-thirty-days.db"));
    world.day = BusinessDay(world.rules.dayStartsAtMinutes).dayOf(BusyDay::kStart);
    if (kept.isEmpty() || !QFile::exists(world.dayFile))
        WriteBusyDay(world);
    if (kept.isEmpty() || !QFile::exists(world.monthFile))
        WriteMonth(world);
    world.dayRows = Rows(world.dayFile);
    world.monthRows = Rows(world.monthFile);

    HistoryReader reader(world.dayFile);
    const auto span = BusinessDay(world.rules.dayStartsAtMinutes).spanOf(world.day);
    for (const HistoryEvent& e : reader.events(0, span.first, {StoreEventKind()})) {
        const QStringList xy = e.text.split(QLatin1Char(','));
        world.stores.push_back({e.t, std::pair{xy.value(0).toLongLong(), xy.value(1).toLongLong()}});
    }
    const HistoryMember* current = nullptr;
    reader.memberPoints(span.first, span.second - 1, {}, [&](const HistoryMember& m, const MemberPoint& p) {
        if (&m != current) {
            current = &m;
            world.points.emplace_back();
        }
        world.points.back().push_back(p);
        return true;
    });
    std::printf("busy day %s: %lld rows of %zu members; thirty days %s to %s: %lld rows (one member in %d)\n",
                qPrintable(world.day.toString(Qt::ISODate)), world.dayRows, world.points.size(),
                qPrintable(world.day.toString(Qt::ISODate)), qPrintable(world.day.addDays(kDays - 1).toString(Qt::ISODate)),
                world.monthRows, kOneMemberIn);
    std::fflush(stdout);
}

class TargetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto cpu = run.counters.find("cpu_ms");
            wall[run.benchmark_name()] = run.GetAdjustedRealTime();  // in the run's unit, ms here
            if (cpu != run.counters.end())
                this->cpu[run.benchmark_name()] = cpu->second.value;
        }
    }
    std::map<std::string, double> wall;
    std::map<std::string, double> cpu;
};

}  // namespace

int main(int argc, char** argv)
{
    ReportDay::useSeoulTime();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto world = std::make_unique<World>();
    g_world = world.get();
    Prepare(*world);

    TargetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::pair<const char*, double> targets[] = {{"BM_ReportBusyDay", 1500}, {"BM_ReportThirtyDays", 5000}};
    for (const auto& [name, target] : targets)
        for (const auto& [run, ms] : reporter.wall)
            if (run.rfind(name, 0) == 0)
                std::printf("%s: %.0f ms wall, %.0f ms CPU; target %.0f ms: %s\n", run.c_str(), ms, reporter.cpu[run],
                            target, ms <= target ? "met" : "MISSED");
    std::fflush(stdout);
    g_world = nullptr;
    world.reset();
    benchmark::Shutdown();
    return 0;
}
