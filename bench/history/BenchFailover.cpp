// A failover of the office database as a monitor sees it, on a pg_auto_failover formation of
// the run's own (BenchFormation.h): the monitor's recorder (HistoryRecorder: its writer
// thread, the recording lease, the growing pause of a server that went away) takes the busy
// office's 150 reports a second; the primary's host dies (its PostgreSQL killed, its keeper
// frozen), and timed is the wait from then until the first report is stored on the new
// primary. Between runs the old primary rejoins as the standby; the next run kills the new
// primary. Five runs with the shortened health checks the tests use, five with
// pg_auto_failover's defaults.
//   BM_Failover/1 (shortened), BM_Failover/0 (defaults): seconds a failover (manual time),
//       with the shortest and the longest run.

#include "BenchFormation.h"

#include "history/core/HistoryRecorder.h"
#include "history/core/HistoryTypes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr int kMembers = 300;           // the busy office: 300 members,
constexpr int kReportEveryMs = 2000;    // each reporting every 2 s
constexpr int kRuns = 5;
const QString kStore = QStringLiteral("bench_store");

// The busy office's reports, a tenth of a second's share at a time, from a thread of its own.
class Feeder {
public:
    explicit Feeder(HistoryRecorder& recorder)
        : m_thread([this, &recorder] {
              qint64 n = 0;
              while (!m_stop) {
                  const qint64 now = QDateTime::currentMSecsSinceEpoch();
                  for (int i = 0; i < kMembers * 100 / kReportEveryMs; ++i, ++n) {
                      const int member = int(n % kMembers);
                      PositionReport r;
                      r.t = now + i;
                      r.phone = QStringLiteral("010%1").arg(10000000 + member);
                      r.name = QStringLiteral("member %1").arg(member);
                      r.x = 314000 + int(n / kMembers) * 3 + member;
                      r.y = 549000 + member * 10;
                      r.lon = 127.0 + member * 1e-4;
                      r.lat = 37.5 + double(n / kMembers) * 1e-5;
                      r.connected = true;
                      recorder.record(r);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          })
    {
    }
    ~Feeder()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The rows of positions on one node, -1 when it does not answer.
qint64 StoredOn(const QString& connection, QSqlDatabase& db)
{
    if (!db.isOpen()) {
        QString why;
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("count"));
        if (!HistoryServer::open(HistoryPlace::onServer(connection, {}), QStringLiteral("count"), &db, &why))
            return -1;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM positions")) || !q.next()) {
        db.close();
        return -1;
    }
    return q.value(0).toLongLong();
}

void BM_Failover(benchmark::State& state)
{
    const bool quick = state.range(0) == 1;
    BenchFormation formation;
    QString why;
    if (!formation.start(quick, &why)) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    const HistoryPlace place = formation.database(QStringLiteral("failover"), kStore, &why);
    if (place.isEmpty()) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    std::vector<double> runs;
    {
        // Every report kept, so that the first one stored after the failover shows at once.
        HistoryOptions options;
        options.minMoveM = 0;
        options.minIntervalS = 0;
        HistoryRecorder recorder(place, options);
        Feeder feeder(recorder);
        QSqlDatabase db;
        for (auto _ : state) {
            const QString dying = formation.primary();
            const QString standby = dying == QLatin1String("node1") ? QStringLiteral("node2") : QStringLiteral("node1");
            const QString onStandby = formation.node(standby, QStringLiteral("failover"));
            // The recorder writes on the primary: the standby has its rows, and they grow.
            qint64 first = StoredOn(onStandby, db);
            for (int i = 0; i < 600 && first <= 0; ++i, QThread::msleep(100))
                first = StoredOn(onStandby, db);
            for (int i = 0; i < 300 && StoredOn(onStandby, db) <= first; ++i)
                QThread::msleep(100);
            if (dying.isEmpty() || !formation.die(dying)) {
                state.SkipWithError("the primary could not be stopped");
                break;
            }
            const auto died = std::chrono::steady_clock::now();
            // All the standby will have of the old primary, replayed a moment later.
            QThread::msleep(1000);
            const qint64 before = StoredOn(onStandby, db);
            qint64 now = before;
            while ((now = StoredOn(onStandby, db)) <= before
                   && std::chrono::steady_clock::now() - died < std::chrono::minutes(5))
                QThread::msleep(50);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - died).count();
            if (now <= before) {
                state.SkipWithError("no report was stored on the new primary within 5 minutes");
                break;
            }
            state.SetIterationTime(seconds);
            runs.push_back(seconds);
            db.close();
            if (!formation.wake(dying) || !formation.waitState(dying, QStringLiteral("secondary"), 300)) {
                state.SkipWithError("the old primary did not rejoin as the standby");
                break;
            }
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("count"));
    }
    if (!runs.empty()) {
        state.counters["shortest_s"] = *std::min_element(runs.begin(), runs.end());
        state.counters["longest_s"] = *std::max_element(runs.begin(), runs.end());
    }
}

BENCHMARK(BM_Failover)->Arg(1)->Arg(0)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
