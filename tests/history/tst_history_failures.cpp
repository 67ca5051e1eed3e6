// What the history does when its file or disk fails it, on real files: a broken file is
// moved aside and a new one started; a folder that cannot be written turns the history off;
// a full disk pauses it, holds a bounded backlog, and resumes; a file from a newer program is
// left alone. Each with one line on standard error, and recording keeps working throughout.

#include "history/core/HistoryReader.h"
#include "history/core/HistoryRecorder.h"
#include "history/core/HistoryStore.h"
#include "tests/common/StderrCapture.h"
#include "tests/history/HistoryTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using HistoryTest::Report;
using HistoryTest::Scalar;

namespace {

constexpr qint64 kT0 = 1714540800000;

HistoryOptions FastOptions()
{
    HistoryOptions o;
    o.flushMs = 20;
    o.retryMs = 100;
    o.now = [] { return kT0; };
    return o;
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A real history file of some size, closed (its journal folded in).
QByteArray RealHistoryBytes(const QString& folder)
{
    const QString path = folder + QStringLiteral("/real.db");
    {
        HistoryStore store(path, ThinningRule{0, 0});
        QString why;
        if (store.open(&why) != HistoryStore::Opened::Ready)
            return {};
        std::deque<PositionReport> reports;
        for (int i = 0; i < 20000; ++i)
            reports.push_back(Report(kT0 + i, QStringLiteral("010%1").arg(i % 40), 300000 + i, 500000));
        if (!store.write(reports, {}, &why))
            return {};
    }
    const QByteArray bytes = ReadBytes(path);
    QFile::remove(path);
    return bytes;
}

QStringList Lines(const QByteArray& text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

class TestHistoryFailures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void brokenFileIsMovedAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("journal");  // a -wal file beside it, when not empty

        QByteArray garbage(16384, '\0');
        QRandomGenerator random(19);
        for (char& c : garbage)
            c = char(random.bounded(256));
        QTest::newRow("garbage bytes") << garbage << QByteArray();
        QTest::newRow("garbage with a journal") << garbage << garbage.left(4096);
        QTest::newRow("a text file") << QByteArray("positions,of,the,day\n1,2,3\n") << QByteArray();
        QTemporaryDir scratch;
        const QByteArray real = RealHistoryBytes(scratch.path());
        QTest::newRow("a real history cut in half") << real.left(real.size() / 2) << QByteArray();
        QTest::newRow("a real history cut inside its header") << real.left(60) << QByteArray();
    }
    void brokenFileIsMovedAside()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, journal);
        QVERIFY(content.size() > 0);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        QVERIFY(WriteBytes(path, content));
        if (!journal.isEmpty())
            QVERIFY(WriteBytes(path + QStringLiteral("-wal"), journal));

        StderrCapture capture;
        {
            HistoryRecorder recorder(path, FastOptions());
            recorder.record(Report(kT0, QStringLiteral("01011112222"), 310000, 540000));
        }
        const QStringList lines = Lines(capture.take());

        // The file, and its journal files when there are any, under one new name.
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("history.db.corrupt-*")}, QDir::Files);
        const QRegularExpression name(QStringLiteral(R"(^history\.db\.corrupt-\d{8}-\d{6}(-wal|-shm)?$)"));
        for (const QString& file : aside)
            QVERIFY2(name.match(file).hasMatch(), qPrintable(file));
        const QStringList moved = aside.filter(QRegularExpression(QStringLiteral(R"(\d$)")));
        QCOMPARE(moved.size(), 1);
        QCOMPARE(ReadBytes(dir.filePath(moved.first())), content);
        if (!journal.isEmpty())
            QCOMPARE(ReadBytes(dir.filePath(moved.first() + QStringLiteral("-wal"))), journal);
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")) || ReadBytes(path + QStringLiteral("-wal")) != journal);

        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("history: %1 could not be used (").arg(path))
                     && lines.first().endsWith(QStringLiteral("moved aside as %1, starting a new one").arg(dir.filePath(moved.first()))),
                 qPrintable(lines.first()));
        // The new file works.
        QCOMPARE(HistoryTest::IntegrityCheck(path), QStringLiteral("ok"));
        QCOMPARE(HistoryReader(path).positions(kT0, kT0).size(), 1);
    }

    // Root writes through any permission bits, so the folders here are made unwritable for
    // real: a path below a plain file (in this process), and a read-only bind mount in a user
    // and mount namespace of a child process (unshare -rm).
    void unwritableFolderTurnsTheHistoryOff()
    {
        QTemporaryDir dir;
        QVERIFY(WriteBytes(dir.filePath(QStringLiteral("plain-file")), "not a folder\n"));
        const QString path = dir.filePath(QStringLiteral("plain-file/ridewatch/history.db"));
        StderrCapture capture;
        {
            HistoryRecorder recorder(path, FastOptions());
            QSignalSpy off(&recorder, &HistoryRecorder::turnedOff);
            QVERIFY(off.wait(20000));
            for (int i = 0; i < 1000; ++i)
                recorder.record(Report(kT0 + i, QStringLiteral("01011112222"), 310000 + i, 540000));
        }
        const QStringList lines = Lines(capture.take());
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("history: off (cannot make the folder ")), qPrintable(lines.first()));
    }
    void readOnlyMountTurnsTheHistoryOff()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("ro"));
        QVERIFY(QDir().mkpath(folder));
        QProcess child;
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("mount --bind -o ro \"$1\" \"$1\" || exit 77; exec \"$2\" readonly \"$1/history.db\""),
                     QStringLiteral("sh"), folder, QCoreApplication::applicationDirPath() + QStringLiteral("/history_test_child")});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray err = child.readAllStandardError();
        if (child.exitCode() == 77 || child.error() == QProcess::FailedToStart)
            QSKIP(qPrintable(QStringLiteral("no read-only mount in a namespace here: %1").arg(QString::fromUtf8(err))));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput(), QByteArray("off\n"));
        const QStringList lines = Lines(err);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("history: off (the folder %1 cannot be written (").arg(folder)),
                 qPrintable(lines.first()));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/history.db")));
    }

    // The disk is made full for real on the writer's connection: the file may not grow
    // beyond its present pages (PRAGMA max_page_count), so SQLite answers SQLITE_FULL.
    void fullDiskPausesAndResumes_data()
    {
        QTest::addColumn<int>("maxHeld");
        QTest::addColumn<int>("whilePaused");  // reports recorded while the disk is full
        QTest::newRow("everything held") << 200000 << 3000;
        QTest::newRow("oldest dropped beyond the bound") << 500 << 3000;
    }
    void fullDiskPausesAndResumes()
    {
        QFETCH(int, maxHeld);
        QFETCH(int, whilePaused);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        HistoryOptions options = FastOptions();
        options.maxHeld = maxHeld;
        options.minMoveM = 0;
        StderrCapture capture;
        HistoryRecorder recorder(path, options);
        QSignalSpy paused(&recorder, &HistoryRecorder::paused);
        QSignalSpy resumed(&recorder, &HistoryRecorder::resumed);
        int next = 0;
        auto recordSome = [&](int n) {
            for (int i = 0; i < n; ++i, ++next)
                recorder.record(Report(kT0 + next, QStringLiteral("010%1").arg(next % 100, 8, 10, QLatin1Char('0')),
                                       300000 + next, 500000, true, QStringLiteral("이름%1").arg(next)));
        };
        recordSome(100);
        HistoryReader reader(path);
        QTRY_COMPARE_WITH_TIMEOUT(reader.positions(kT0, kT0 + 1000000).size(), 100, 20000);

        QVERIFY(recorder.execOnWriterForTest(QStringLiteral("PRAGMA max_page_count = 1")));
        const int before = next;
        recordSome(whilePaused);
        QVERIFY(paused.wait(20000) || paused.size() == 1);
        QCOMPARE(paused.size(), 1);
        QVERIFY2(paused.first().first().toString().contains(QStringLiteral("full")),
                 qPrintable(paused.first().first().toString()));
        // The window's side goes on: recording returns, the reader reads what was written.
        recordSome(100);
        QCOMPARE(reader.positions(kT0, kT0 + 1000000).size(), 100);
        QTest::qWait(300);  // a few retries against the full disk: no more lines, no second signal
        QCOMPARE(paused.size(), 1);

        QVERIFY(recorder.execOnWriterForTest(QStringLiteral("PRAGMA max_page_count = 1073741823")));
        QVERIFY(resumed.wait(20000) || resumed.size() == 1);
        const int recorded = next - before;
        const int expected = 100 + qMin(recorded, maxHeld);
        QTRY_COMPARE_WITH_TIMEOUT(reader.positions(kT0, kT0 + 1000000).size(), expected, 20000);
        // What was kept is the newest: the last report is there.
        QCOMPARE(reader.positions(kT0 + next - 1, kT0 + next - 1).size(), 1);
        recordSome(10);
        QTRY_COMPARE_WITH_TIMEOUT(reader.positions(kT0, kT0 + 1000000).size(), expected + 10, 20000);

        const QStringList lines = Lines(capture.take());
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("history: paused (")) && lines.at(0).contains(QStringLiteral("full")),
                 qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("history: resumed")), qPrintable(lines.at(1)));
        QCOMPARE(lines.at(1).contains(QStringLiteral("dropped")), recorded > maxHeld);
        QCOMPARE(HistoryTest::IntegrityCheck(path), QStringLiteral("ok"));
    }

    void newerFileIsLeftAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.db"));
        {
            HistoryStore store(path, ThinningRule{0, 0});
            QString why;
            QCOMPARE(store.open(&why), HistoryStore::Opened::Ready);
            QVERIFY(store.write({Report(kT0, QStringLiteral("01011112222"), 310000, 540000)}, {}, &why));
            QVERIFY(store.execForTest(QStringLiteral("PRAGMA user_version = 99"), &why));
        }
        const QByteArray before = ReadBytes(path);
        StderrCapture capture;
        {
            HistoryRecorder recorder(path, FastOptions());
            QSignalSpy off(&recorder, &HistoryRecorder::turnedOff);
            QVERIFY(off.wait(20000));
            recorder.record(Report(kT0 + 1, QStringLiteral("01011112222"), 320000, 540000));
        }
        const QStringList lines = Lines(capture.take());
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral("newer version")), qPrintable(lines.first()));
        QCOMPARE(ReadBytes(path), before);
        QVERIFY(QDir(dir.path()).entryList({QStringLiteral("*corrupt*")}).isEmpty());
        // Export still reads it.
        QCOMPARE(HistoryReader(path).positions(kT0, kT0 + 10).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestHistoryFailures)
#include "tst_history_failures.moc"
