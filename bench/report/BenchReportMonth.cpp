// A month's report as an owner asks for it: thirty days of a store's members, each round split
// at its customer, the safety list, and every figure against the thirty days before, on the
// SQLite file and on an office's PostgreSQL database (a server of the run's own on loopback,
// PgTestServer). The sixty days are bench_report's thirty-day load: one member in six of the
// busy day (BusyDay.h), their reports copied onto each day, with a customer's marker the
// dispatcher places every ten minutes for each of them where the member then is.
//   BM_MonthFile/w, BM_MonthOffice/w  ReportBuilder::build of the thirty days compared with the
//       thirty before, w workers: wall time and the process's CPU time; target 5 s on four.
//   BM_MonthAloneFile/w, BM_MonthAloneOffice/w  the same thirty days without the comparison:
//       the baseline the comparison's cost is told against.
// The sixty days are stored in both before the first benchmark runs (the office's by several
// writers at once, each with its share of the members).

#include "BusyDay.h"
#include "FigureReporter.h"
#include "ReportDay.h"
#include "ReportRun.h"

#include "history/core/HistoryReader.h"
#include "history/core/HistoryStore.h"
#include "history/office/OfficeLease.h"
#include "history/office/ReaderSlots.h"
#include "staff/BusinessDay.h"
#include "tests/support/PgTestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kDays = 30;                 // the month, and as many days before it
constexpr int kOneMemberIn = 6;           // bench_report's thirty-day load
constexpr qint64 kDayMs = 24 * 3600 * 1000;
constexpr qint64 kMarkerEveryMs = 10 * 60 * 1000;  // each member's customer markers
constexpr int kFillWriters = 6;
constexpr qint64 kBatchMs = 5 * 60 * 1000;
const ThinningRule kRule{10, 30000};
const QString kStore = QStringLiteral("busy_store");

struct World {
    PgTestServer server;
    QTemporaryDir dir;
    TrackRules rules;
    QDate first;  // the month's first day
    std::vector<std::vector<PositionReport>> members;  // one day of the chosen members, member by member
    std::vector<HistoryEvent> storeEvents;
    HistoryPlace file;
    HistoryPlace office;
    qint64 rows = 0;  // positions over the sixty days, in each
};
World* g_world = nullptr;

// The chosen members' reports of the busy day, and the store's event.
void Collect(World& world)
{
    QHash<QString, int> numbers;
    ReportDay::generate([&](std::deque<PositionReport>& second, std::deque<HistoryEvent>& events) {
        world.storeEvents.insert(world.storeEvents.end(), events.begin(), events.end());
        for (const PositionReport& r : second) {
            auto number = numbers.constFind(r.phone);
            if (number == numbers.cend())
                number = numbers.insert(r.phone, int(numbers.size()));
            if (*number % kOneMemberIn != 1)
                continue;
            const size_t index = size_t(*number / kOneMemberIn);
            if (world.members.size() <= index)
                world.members.resize(index + 1);
            world.members[index].push_back(r);
        }
    });
}

// The members whose number is share modulo shares, every day of the sixty; the first share
// also writes the store's event, and each share the markers at its members.
QString StoreShare(const HistoryPlace& place, int share, int shares)
{
    HistoryStore store(place, kRule);
    QString why;
    if (store.open(&why) != HistoryStore::Opened::Ready)
        return why;
    static QMutex leaseMutex;
    static std::unique_ptr<OfficeLease> lease;
    if (place.isServer()) {
        QMutexLocker lock(&leaseMutex);
        if (!lease) {
            lease = std::make_unique<OfficeLease>(kStore, 3600 * 1000);
            if (lease->check(store.database(), &why) != OfficeLease::State::Held)
                return why;
        }
        if (!store.startRecording(lease->holderId(), lease->epoch(), &why))
            return why;
    }
    const World& world = *g_world;
    for (int day = -kDays; day < kDays; ++day) {
        const qint64 shift = qint64(day) * kDayMs;
        std::deque<PositionReport> reports;
        std::deque<HistoryEvent> events;
        if (share == 0 && day == -kDays)
            for (HistoryEvent e : world.storeEvents) {
                e.t += shift;
                events.push_back(e);
            }
        for (size_t m = size_t(share); m < world.members.size(); m += size_t(shares))
            for (PositionReport r : world.members[m]) {
                r.t += shift;
                if (r.t % kMarkerEveryMs < 2000 && r.x > 0)
                    events.push_back({r.t, CustomerEventKind(), QString(), QString(), QStringLiteral("%1,%2").arg(r.x).arg(r.y)});
                reports.push_back(r);
            }
        // In time order, as the writer hands them over.
        std::stable_sort(reports.begin(), reports.end(), [](const PositionReport& a, const PositionReport& b) { return a.t < b.t; });
        std::stable_sort(events.begin(), events.end(), [](const HistoryEvent& a, const HistoryEvent& b) { return a.t < b.t; });
        // In batches of a few minutes of the day, as the writer commits them: every writer's
        // transaction also marks how far the store's history goes, one row they take turns at.
        while (!reports.empty()) {
            const qint64 until = reports.front().t + kBatchMs;
            std::deque<PositionReport> batch;
            std::deque<HistoryEvent> batchEvents;
            while (!reports.empty() && reports.front().t < until) {
                batch.push_back(reports.front());
                reports.pop_front();
            }
            while (!events.empty() && (events.front().t < until || reports.empty())) {
                batchEvents.push_back(events.front());
                events.pop_front();
            }
            if (!store.write(batch, batchEvents, &why))
                return why;
        }
    }
    if (!place.isServer())
        store.checkpoint();
    return why;
}

qint64 Rows(const HistoryPlace& place, QString* why)
{
    const BusinessDay calendar(g_world->rules.dayStartsAtMinutes);
    HistoryReader reader(place);
    qint64 rows = 0;
    if (!reader.memberPoints(calendar.spanOf(g_world->first.addDays(-kDays)).first,
                             calendar.spanOf(g_world->first.addDays(kDays - 1)).second - 1, {},
                             [&](const HistoryMember&, const MemberPoint&) {
                                 ++rows;
                                 return true;
                             })) {
        *why = reader.errorText();
        return -1;
    }
    return rows;
}

void Store(World& world)
{
    QString why;
    world.file = HistoryPlace(world.dir.filePath(QStringLiteral("month.db")));
    if (!world.server.createDatabase(QStringLiteral("month"), &why))
        qFatal("cannot make the database: %s", qPrintable(why));
    world.office = HistoryPlace::onServer(world.server.connectionString(QStringLiteral("month")), kStore);
    {
        // The day tables made first, at most 32 a call: writers that meet a day none has made
        // yet would each make it at once.
        HistoryStore store(world.office, kRule);
        if (store.open(&why) != HistoryStore::Opened::Ready)
            qFatal("cannot open the office database: %s", qPrintable(why));
        const qint64 firstDay = BusyDay::kStart / kDayMs - kDays - 1;
        for (qint64 from = firstDay; from <= firstDay + 2 * kDays + 2; from += 32) {
            QStringList days;
            for (qint64 d = from; d < from + 32; ++d)
                days << QString::number(d);
            if (!store.execForTest(QStringLiteral("SELECT ridewatch_add_days(ARRAY[%1]::BIGINT[])").arg(days.join(u',')), &why))
                qFatal("cannot make the day tables: %s", qPrintable(why));
        }
    }
    QElapsedTimer clock;
    clock.start();
    std::vector<QString> failures(kFillWriters + 1);
    std::vector<std::thread> writers;
    writers.emplace_back([&] { failures[0] = StoreShare(world.file, 0, 1); });
    for (int share = 0; share < kFillWriters; ++share)
        writers.emplace_back([&, share] { failures[size_t(share + 1)] = StoreShare(world.office, share, kFillWriters); });
    for (std::thread& writer : writers)
        writer.join();
    for (const QString& failure : failures)
        if (!failure.isEmpty())
            qFatal("storing the sixty days failed: %s", qPrintable(failure));
    {
        // What the server's autovacuum does over the days: reads from the index alone.
        HistoryStore store(world.office, kRule);
        if (store.open(&why) != HistoryStore::Opened::Ready || !store.execForTest(QStringLiteral("VACUUM (ANALYZE)"), &why))
            qFatal("cannot vacuum the office database: %s", qPrintable(why));
    }
    const qint64 fileRows = Rows(world.file, &why);
    const qint64 officeRows = fileRows < 0 ? -1 : Rows(world.office, &why);
    if (officeRows < 0 || fileRows != officeRows)
        qFatal("the sixty days hold %lld rows in the file and %lld in the office database %s", fileRows, officeRows,
               qPrintable(why));
    world.rows = fileRows;
    std::printf("sixty days of %zu members (%s to %s) stored in both in %.1f s: %lld rows in each\n",
                world.members.size(), qPrintable(world.first.addDays(-kDays).toString(Qt::ISODate)),
                qPrintable(world.first.addDays(kDays - 1).toString(Qt::ISODate)), clock.elapsed() / 1000.0, fileRows);
    std::fflush(stdout);
}

ReportRange Month(bool compare)
{
    return {g_world->first, g_world->first.addDays(kDays - 1), {}, PeriodKind::Days, compare};
}

void BM_MonthFile(benchmark::State& state)
{
    ReportRun::build(state, g_world->file, g_world->rules, Month(true), g_world->rows);
}
void BM_MonthOffice(benchmark::State& state)
{
    ReportRun::build(state, g_world->office, g_world->rules, Month(true), g_world->rows);
}
void BM_MonthAloneFile(benchmark::State& state)
{
    ReportRun::build(state, g_world->file, g_world->rules, Month(false), g_world->rows / 2);
}
void BM_MonthAloneOffice(benchmark::State& state)
{
    ReportRun::build(state, g_world->office, g_world->rules, Month(false), g_world->rows / 2);
}

// The argument: the builder's workers.
BENCHMARK(BM_MonthAloneFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Arg(1)->Arg(4);
BENCHMARK(BM_MonthFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Arg(1)->Arg(4);
BENCHMARK(BM_MonthAloneOffice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Arg(1)->Arg(4);
BENCHMARK(BM_MonthOffice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Arg(1)->Arg(4);

void Against(const FigureReporter& reporter, const char* what, const char* run, const char* baseline)
{
    const double value = reporter.figure(run, FigureReporter::kRealTime);
    const double base = reporter.figure(baseline, FigureReporter::kRealTime);
    if (value > 0 && base > 0)
        std::printf("%-46s %8.0f ms against %8.0f ms: %.2f x\n", what, value, base, value / base);
}

}  // namespace

int main(int argc, char** argv)
{
    ReportDay::useSeoulTime();
    QCoreApplication app(argc, argv);
    // The workers read side by side, as on the file: the monitor's turn-taking of its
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
    world->first = BusinessDay(world->rules.dayStartsAtMinutes).dayOf(BusyDay::kStart);
    Collect(*world);
    Store(*world);

    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nthe comparison's cost (the month against the thirty days before, x of the month alone):\n");
    Against(reporter, "file, 1 worker", "BM_MonthFile/1/", "BM_MonthAloneFile/1/");
    Against(reporter, "file, 4 workers", "BM_MonthFile/4/", "BM_MonthAloneFile/4/");
    Against(reporter, "office, 1 worker", "BM_MonthOffice/1/", "BM_MonthAloneOffice/1/");
    Against(reporter, "office, 4 workers", "BM_MonthOffice/4/", "BM_MonthAloneOffice/4/");
    Against(reporter, "office against file, 4 workers", "BM_MonthOffice/4/", "BM_MonthFile/4/");
    for (const char* run : {"BM_MonthFile/4/", "BM_MonthOffice/4/"}) {
        const double ms = reporter.figure(run, FigureReporter::kRealTime);
        std::printf("%s: %.0f ms wall; target 5000 ms: %s\n", run, ms, ms > 0 && ms <= 5000 ? "met" : "MISSED");
    }
    std::fflush(stdout);
    g_world = nullptr;
    world.reset();
    benchmark::Shutdown();
    return 0;
}
