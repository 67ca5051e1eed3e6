// A small monitor stand-in for the history tests that need a process of their own:
//   history_test_child stream DB [batch N | prune N]
//     records a steady stream (report i: time start+i ms, member i % 50, 50 m from that
//     member's previous point, so every report is kept) and prints "start T0", then
//     "commit T" after each commit (T: the latest report time in it). "batch N" stops the
//     writer for good inside its Nth batch ("mid N" printed first); "prune N" fills the file
//     with old rows first and stops inside the Nth pruning transaction ("prune N").
//   history_test_child readonly DB
//     starts a recorder and prints "off" when the history turns itself off, or "on" when it
//     writes; recording goes on either way.
//   history_test_child office CONNINFO STORE TAKEOVER_MS
//     one monitor of a store on the office database: every 100 ms of the wall clock it
//     receives report n = now / 100 (one member, n metres east, so the report's number is
//     its x), as every other such child does in the same tick; prints "recording" or
//     "following" as its part changes.
// The test kills it with SIGKILL at those points.

#include "history/core/HistoryRecorder.h"
#include "history/core/HistoryStore.h"
#include "tests/history/HistoryTestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kMembers = 50;
constexpr int kOldRows = 30000;

void Say(const QByteArray& line)
{
    const QByteArray text = line + '\n';
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, text.constData(), size_t(text.size()));
}

class KillPoints : public HistoryProbe {
public:
    int stallBatch = 0;
    int stallPrune = 0;
    void midBatch() override
    {
        if (++m_batches == stallBatch)
            stall("mid " + QByteArray::number(m_batches));
    }
    void committed(qint64 lastReportT) override { Say("commit " + QByteArray::number(lastReportT)); }
    void midPrune() override
    {
        if (++m_prunes == stallPrune)
            stall("prune " + QByteArray::number(m_prunes));
    }

private:
    static void stall(const QByteArray& line)
    {
        Say(line);
        QThread::sleep(60);
    }
    std::atomic<int> m_batches{0};
    std::atomic<int> m_prunes{0};
};

PositionReport StreamReport(qint64 start, qint64 i)
{
    return HistoryTest::Report(start + i, QStringLiteral("0101234%1").arg(int(i % kMembers), 4, 10, QLatin1Char('0')),
                               qint32(200000 + i), 500000);
}

bool FillWithOldRows(const QString& path, qint64 now)
{
    HistoryStore store(path, ThinningRule{0, 0});
    QString why;
    if (store.open(&why) != HistoryStore::Opened::Ready)
        return false;
    std::deque<PositionReport> old;
    for (int i = 0; i < kOldRows; ++i)
        old.push_back(StreamReport(now - 3LL * 24 * 3600 * 1000, i));
    return store.write(old, {}, &why);
}

int Stream(const QString& path, const QStringList& args)
{
    KillPoints probe;
    if (args.value(0) == QLatin1String("batch"))
        probe.stallBatch = args.value(1).toInt();
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    if (args.value(0) == QLatin1String("prune")) {
        probe.stallPrune = args.value(1).toInt();
        if (!FillWithOldRows(path, start))
            return 3;
    }
    HistoryOptions options;
    options.flushMs = 50;
    options.days = 1;
    options.probe = &probe;
    HistoryRecorder recorder(path, options);
    Say("start " + QByteArray::number(start));
    qint64 next = 0;
    QTimer pace;
    QObject::connect(&pace, &QTimer::timeout, [&] {
        for (int k = 0; k < 200; ++k)
            recorder.record(StreamReport(start, next++));
    });
    pace.start(5);
    return QCoreApplication::exec();
}

int ReadOnly(const QString& path)
{
    HistoryOptions options;
    options.flushMs = 50;
    HistoryRecorder recorder(path, options);
    QObject::connect(&recorder, &HistoryRecorder::turnedOff, [&] {
        recorder.record(HistoryTest::Report(1, QStringLiteral("01000000000"), 300000, 500000));
        Say("off");
        QCoreApplication::exit(0);
    });
    QTimer written;
    QObject::connect(&written, &QTimer::timeout, [&] {
        recorder.record(HistoryTest::Report(1, QStringLiteral("01000000000"), 300000, 500000));
        if (QFileInfo::exists(path)) {
            Say("on");
            QCoreApplication::exit(0);
        }
    });
    written.start(100);
    return QCoreApplication::exec();
}

int Office(const QString& database, const QString& store, int takeoverMs)
{
    HistoryOptions options;
    options.flushMs = 100;
    options.retryFirstMs = 200;
    options.retryMs = 2000;
    options.takeoverMs = takeoverMs;
    options.minMoveM = 0;
    options.minIntervalS = 0;
    HistoryRecorder recorder(HistoryPlace::onServer(database, store), options);
    QObject::connect(&recorder, &HistoryRecorder::recordingChanged,
                     [](bool self) { Say(self ? "recording" : "following"); });
    qint64 last = 0;
    QTimer pace;
    QObject::connect(&pace, &QTimer::timeout, [&] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 n = now / 100;
        if (n == last)
            return;
        last = n;
        recorder.record(HistoryTest::Report(now, QStringLiteral("01099990000"), qint32(n % 10000000), 500000));
    });
    pace.start(10);
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() >= 2 && args.at(0) == QLatin1String("stream"))
        return Stream(args.at(1), args.mid(2));
    if (args.size() == 2 && args.at(0) == QLatin1String("readonly"))
        return ReadOnly(args.at(1));
    if (args.size() == 4 && args.at(0) == QLatin1String("office"))
        return Office(args.at(1), args.at(2), args.at(3).toInt());
    std::fprintf(stderr, "usage: history_test_child stream DB [batch N | prune N] | readonly DB\n");
    return 2;
}
