// A hundred stores against one office server, from one process: each store's database made
// by the setup's steps (here as the server's superuser), and for each a monitor's history as
// it runs in an office: the writer with its lease on one connection, and the event log's watch
// (its listener and its reader). Every store receives the busy office's 150 reports a second
// (BusyDay.h's rate) for the run's seconds, and an event every five seconds.
//   BM_HundredStores  per store, the time from a report's receipt to its commit (mean and 99th
//       percentile over every batch of every store: the writer's one-second pace is in it),
//       the server's CPU (a core's share, all its processes), and its client connections.
// The server is PgTestServer's, on loopback, fsync on.

#include "history/core/HistoryRecorder.h"
#include "history/office/EventWatch.h"
#include "tests/support/PgTestServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kStores = 100;
constexpr int kMembers = 300;
constexpr int kReportsASecond = 150;

// Each store's commits: the time from the newest report's receipt to its commit.
class Lags : public HistoryProbe {
public:
    void committed(qint64 lastReportT) override
    {
        const qint64 lag = QDateTime::currentMSecsSinceEpoch() - lastReportT;
        QMutexLocker lock(&mutex);
        lags.push_back(lag);
    }
    QMutex mutex;
    std::vector<qint64> lags;
};

// The CPU time (clock ticks) of the server's processes: the postmaster's children.
qint64 ServerTicks(qint64 postmaster)
{
    qint64 ticks = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // After the name: state, ppid, ..., utime (14th field of the line), stime (15th).
        if (fields.size() > 13 && (fields.at(1).toLongLong() == postmaster || pid.toLongLong() == postmaster))
            ticks += fields.at(11).toLongLong() + fields.at(12).toLongLong();
    }
    return ticks;
}

qint64 Connections(const PgTestServer& server)
{
    const QString name = QStringLiteral("bench-count");
    qint64 n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(server.host());
        db.setPort(server.port());
        db.setUserName(server.superUser());
        db.setPassword(server.superPassword());
        db.setDatabaseName(QStringLiteral("postgres"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) - 1 FROM pg_stat_activity WHERE backend_type = 'client backend'"))
                && q.next())
                n = q.value(0).toLongLong();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return n;
}

void BM_HundredStores(benchmark::State& state)
{
    const int seconds = int(qEnvironmentVariableIntValue("BENCH_STORES_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("BENCH_STORES_SECONDS")
                                : 20);
    PgTestServer server;
    server.setMaxConnections(kStores * 4 + 20);
    QString why;
    if (!server.start(&why)) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    Lags lags;
    std::vector<std::unique_ptr<HistoryRecorder>> recorders;
    std::vector<std::unique_ptr<EventWatch>> watches;
    for (int s = 0; s < kStores; ++s) {
        const QString database = QStringLiteral("ridewatch_s%1").arg(s);
        if (!server.createDatabase(database, &why)) {
            state.SkipWithError(qPrintable(why));
            return;
        }
        const HistoryPlace place = HistoryPlace::onServer(server.connectionString(database), QStringLiteral("s%1").arg(s));
        HistoryOptions options;
        options.probe = &lags;
        recorders.push_back(std::make_unique<HistoryRecorder>(place, options));
        watches.push_back(std::make_unique<EventWatch>(place, 0, 100));
    }
    // Every store records before the clock starts.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 30000 && Connections(server) < 3 * kStores)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    for (auto _ : state) {
        {
            QMutexLocker lock(&lags.mutex);
            lags.lags.clear();
        }
        const qint64 ticksBefore = ServerTicks(server.postmasterPid());
        QElapsedTimer clock;
        clock.start();
        qint64 sent = 0;
        while (clock.elapsed() < seconds * 1000LL) {
            const qint64 due = clock.elapsed() * kReportsASecond / 1000;
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            for (; sent < due; ++sent)
                for (auto& recorder : recorders) {
                    const int member = int(sent % kMembers);
                    recorder->record(PositionReport{now, QStringLiteral("010%1").arg(member, 8, 10, QLatin1Char('0')),
                                                    QStringLiteral("직원"), 300000 + int(sent / kMembers) * 20,
                                                    500000 + member * 40, 127.0, 37.5, true});
                    if (sent % (5 * kReportsASecond) == 0)
                        recorder->record(HistoryEvent{now, QStringLiteral("joined"), QString(), QString(), QString()});
                }
            QThread::msleep(10);
        }
        QThread::sleep(2);  // the last batches
        const double serverSeconds = double(ServerTicks(server.postmasterPid()) - ticksBefore) / double(sysconf(_SC_CLK_TCK));
        state.counters["server_cpu_cores"] = serverSeconds / (clock.elapsed() / 1000.0);
        state.counters["connections"] = double(Connections(server));
        QMutexLocker lock(&lags.mutex);
        std::vector<qint64> sorted = lags.lags;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        for (qint64 lag : sorted)
            sum += double(lag);
        state.counters["commits"] = double(sorted.size());
        state.counters["lag_ms_mean"] = sorted.empty() ? 0 : sum / double(sorted.size());
        state.counters["lag_ms_p99"] = sorted.empty() ? 0 : double(sorted[sorted.size() * 99 / 100]);
        state.counters["reports_a_second"] = double(kStores * kReportsASecond);
    }
    watches.clear();
    recorders.clear();
}

}  // namespace

BENCHMARK(BM_HundredStores)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
