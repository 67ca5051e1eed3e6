// The day's report that files itself, on an injected clock over a scripted history: the CSV
// and PDF appear in the folder once the day has ended (and settled), once; a monitor started
// past the moment files the last ended day, one started after that finds it filed; only the
// monitor that records files; a folder that is missing or will not take the files is told and
// tried again; a store's account cannot make the files' names leave the folder.

#include "monitor/report/ReportFiling.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

constexpr int kDayStart = 6 * 60;
const QDate kDay(2026, 12, 16);

qint64 At(const QDate& day, int hour, int minute)
{
    return QDateTime(day, QTime(hour, minute)).toMSecsSinceEpoch();
}

// What the history holds: one member on every day from firstDay on but those marked empty;
// each day asked noted.
struct History {
    QMutex mutex;
    QList<QDate> asked;
    QDate firstDay = kDay;  // the history began then: nothing before
    QSet<QDate> empty;

    ReportSource source()
    {
        return [this](const ReportRange& range, const ReportBuilder::Progress&) -> std::optional<Report> {
            QMutexLocker lock(&mutex);
            asked.append(range.first);
            Report report;
            report.range = range;
            report.storeName = QStringLiteral("본점");
            if (range.first < firstDay || empty.contains(range.first))
                return report;
            MemberSummary s;
            s.phone = QStringLiteral("01012345678");
            s.name = QStringLiteral("김배달");
            s.rounds = 3;
            s.first = At(range.first, 10, 0);
            s.last = At(range.first, 20, 0);
            report.members.append(s);
            report.totals.rounds = 3;
            return report;
        };
    }
    int timesAsked()
    {
        QMutexLocker lock(&mutex);
        return int(asked.size());
    }
    int timesAskedFor(const QDate& day)
    {
        QMutexLocker lock(&mutex);
        return int(asked.count(day));
    }
};

struct Monitor {
    std::unique_ptr<ReportFiling> filing;
    QSignalSpy filed;
    QSignalSpy failed;
    QSignalSpy nothing;

    Monitor(History& history, const QString& folder, std::atomic<qint64>& now, const QString& store = QStringLiteral("store1"),
            bool recording = true)
        : filing(std::make_unique<ReportFiling>(folder, history.source(), kDayStart, [store] { return store; }, nullptr,
                                                [&now] { return now.load(); })),
          filed(filing.get(), &ReportFiling::filed), failed(filing.get(), &ReportFiling::failed),
          nothing(filing.get(), &ReportFiling::nothingToFile)
    {
        filing->setRecording(recording);
        // Checked by the test, not the minute's timer.
        filing->start(24 * 3'600'000);
    }
    // The check's work done (built and written, or failed).
    bool settled() { return QTest::qWaitFor([this] { return !filing->busy(); }, 20'000); }
    bool checkAndSettle()
    {
        filing->check();
        return settled();
    }
};

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestReportFiling : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theDayIsFiledOnceAtItsEnd()
    {
        QTemporaryDir folder;
        History history;
        // The week before the history began stored nothing: no files for it.
        std::atomic<qint64> now{At(kDay, 23, 0)};
        Monitor m(history, folder.path(), now);
        QVERIFY(m.settled());
        QCOMPARE(m.nothing.size(), ReportFiling::kLookBackDays);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());

        const QStringList paths = m.filing->pathsOf(kDay);
        QCOMPARE(paths, QStringList({folder.filePath(QStringLiteral("store1_2026-12-16.csv")),
                                     folder.filePath(QStringLiteral("store1_2026-12-16.pdf")),
                                     folder.filePath(QStringLiteral("store1_2026-12-16_summary.pdf"))}));
        // Not while the day goes on, nor in the minutes its last reports take to be stored.
        for (const qint64 t : {At(kDay.addDays(1), 5, 59), At(kDay.addDays(1), 6, 1)}) {
            now = t;
            QVERIFY(m.checkAndSettle());
            QVERIFY(!QFileInfo::exists(paths.at(0)));
        }
        const int askedBefore = history.timesAsked();
        now = At(kDay.addDays(1), 6, 3);
        QVERIFY(m.checkAndSettle());
        QCOMPARE(m.filed.size(), 1);
        QCOMPARE(m.filed.at(0).at(0).toDate(), kDay);
        QCOMPARE(m.filed.at(0).at(1).toStringList(), paths);
        QCOMPARE(history.timesAsked(), askedBefore + 1);
        const QByteArray csv = Read(paths.at(0));
        QVERIFY2(csv.contains(QStringLiteral("김배달").toUtf8()), csv.constData());
        QVERIFY(Read(paths.at(1)).startsWith("%PDF"));
        QVERIFY(Read(paths.at(2)).startsWith("%PDF"));
        QVERIFY(m.failed.isEmpty());

        // Once: the checks after it neither build nor write again.
        const QDateTime written = QFileInfo(paths.at(1)).lastModified();
        for (int i = 0; i < 3; ++i) {
            now = now + 60'000;
            QVERIFY(m.checkAndSettle());
        }
        QCOMPARE(history.timesAsked(), askedBefore + 1);
        QCOMPARE(m.filed.size(), 1);
        QCOMPARE(QFileInfo(paths.at(1)).lastModified(), written);
        // Nothing but the three files, no temporary file left beside them.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }

    void aRestartPastTheDaysEndFilesIt()
    {
        QTemporaryDir folder;
        History history;
        // The monitor was closed at 23:00 and started again the next afternoon.
        std::atomic<qint64> now{At(kDay.addDays(1), 15, 0)};
        {
            Monitor m(history, folder.path(), now);
            QVERIFY(m.settled());
            QCOMPARE(m.filed.size(), 1);
            QCOMPARE(m.filed.at(0).at(0).toDate(), kDay);
        }
        QCOMPARE(history.timesAskedFor(kDay), 1);
        // Started once more that day: the files are there, the day is not built again.
        {
            Monitor m(history, folder.path(), now);
            QVERIFY(m.checkAndSettle());
            QVERIFY(m.filed.isEmpty());
        }
        QCOMPARE(history.timesAskedFor(kDay), 1);
        // A day whose files are half there (the PDF lost) is filed again whole.
        QVERIFY(QFile::remove(folder.filePath(QStringLiteral("store1_2026-12-16.pdf"))));
        Monitor m(history, folder.path(), now);
        QVERIFY(m.settled());
        QCOMPARE(m.filed.size(), 1);
        QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("store1_2026-12-16.pdf"))));
    }

    // A PC off for days: on its return the ended days of the last week that stored reports are
    // filed, oldest first, one after the other; a day that stored nothing gets no files; a day
    // further back than the week is left.
    void theDaysMissedAreFiledOldestFirst_data()
    {
        QTest::addColumn<QDate>("firstDay");
        QTest::addColumn<QList<QDate>>("empty");
        QTest::addColumn<qint64>("startedAt");
        QTest::addColumn<QList<QDate>>("filedDays");
        QTest::newRow("off over a weekend")
            << kDay.addDays(-3) << QList<QDate>{} << At(kDay.addDays(2), 9, 0)
            << QList<QDate>{kDay.addDays(-3), kDay.addDays(-2), kDay.addDays(-1), kDay, kDay.addDays(1)};
        QTest::newRow("a day off in between") << kDay.addDays(-1) << QList<QDate>{kDay} << At(kDay.addDays(2), 9, 0)
                                              << QList<QDate>{kDay.addDays(-1), kDay.addDays(1)};
        QTest::newRow("away longer than a week")
            << kDay.addDays(-20) << QList<QDate>{} << At(kDay.addDays(1), 9, 0)
            << QList<QDate>{kDay.addDays(-6), kDay.addDays(-5), kDay.addDays(-4), kDay.addDays(-3), kDay.addDays(-2),
                            kDay.addDays(-1), kDay};
    }
    void theDaysMissedAreFiledOldestFirst()
    {
        QFETCH(QDate, firstDay);
        QFETCH(QList<QDate>, empty);
        QFETCH(qint64, startedAt);
        QFETCH(QList<QDate>, filedDays);
        QTemporaryDir folder;
        History history;
        history.firstDay = firstDay;
        for (const QDate& day : empty)
            history.empty.insert(day);
        std::atomic<qint64> now{startedAt};
        {
            Monitor m(history, folder.path(), now);
            QVERIFY(m.settled());
            QList<QDate> filed;
            for (const QList<QVariant>& signal : m.filed)
                filed << signal.at(0).toDate();
            QCOMPARE(filed, filedDays);
            QVERIFY(m.failed.isEmpty());
        }
        QStringList files;
        for (const QDate& day : filedDays)
            files << QStringLiteral("store1_%1.csv").arg(day.toString(Qt::ISODate))
                  << QStringLiteral("store1_%1.pdf").arg(day.toString(Qt::ISODate))
                  << QStringLiteral("store1_%1_summary.pdf").arg(day.toString(Qt::ISODate));
        files.sort();
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name), files);
        // Started again: every day is filed already, none is written again.
        Monitor again(history, folder.path(), now);
        QVERIFY(again.settled());
        QVERIFY(again.filed.isEmpty());
        for (const QDate& day : filedDays)
            QCOMPARE(history.timesAskedFor(day), 1);
    }

    void onlyTheMonitorThatRecordsFiles_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("store");
        QTest::newRow("another monitor records") << false << QStringLiteral("store1");
        QTest::newRow("no store logged in yet") << true << QString();
    }
    void onlyTheMonitorThatRecordsFiles()
    {
        QFETCH(bool, recording);
        QFETCH(QString, store);
        QTemporaryDir folder;
        History history;
        std::atomic<qint64> now{At(kDay.addDays(1), 9, 0)};
        auto shownStore = std::make_shared<QString>(store);
        ReportFiling filing(folder.path(), history.source(), kDayStart, [shownStore] { return *shownStore; }, nullptr,
                            [&now] { return now.load(); });
        QSignalSpy filed(&filing, &ReportFiling::filed);
        filing.setRecording(recording);
        filing.start(24 * 3'600'000);
        for (int i = 0; i < 3; ++i) {
            now = now + 60'000;
            filing.check();
            QVERIFY(!filing.busy());
        }
        QCOMPARE(history.timesAsked(), 0);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
        // It takes over recording, or the login comes: the day is filed then, without waiting
        // for the minute's check.
        *shownStore = QStringLiteral("store1");
        filing.setRecording(true);
        QVERIFY(filed.size() == 1 || filed.wait(20'000));
        QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("store1_2026-12-16.csv"))));
    }

    void anotherStoreLoggedInFilesItsOwn()
    {
        QTemporaryDir folder;
        History history;
        std::atomic<qint64> now{At(kDay.addDays(1), 9, 0)};
        auto store = std::make_shared<QString>(QStringLiteral("store1"));
        ReportFiling filing(folder.path(), history.source(), kDayStart, [store] { return *store; }, nullptr,
                            [&now] { return now.load(); });
        QSignalSpy filed(&filing, &ReportFiling::filed);
        filing.setRecording(true);
        filing.start(24 * 3'600'000);
        QVERIFY(filed.size() == 1 || filed.wait(20'000));
        // The operator logs in again as another store the same day.
        *store = QStringLiteral("store2");
        filing.check();
        QVERIFY(filed.size() == 2 || filed.wait(20'000));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
                 QStringList({"store1_2026-12-16.csv", "store1_2026-12-16.pdf", "store1_2026-12-16_summary.pdf",
                              "store2_2026-12-16.csv", "store2_2026-12-16.pdf", "store2_2026-12-16_summary.pdf"}));
    }

    void aFolderThatWillNotTakeTheFilesIsToldAndTriedAgain_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("said");
        QTest::newRow("folder missing") << QStringLiteral("missing") << QStringLiteral("리포트 폴더가 없습니다");
        QTest::newRow("a folder where the CSV goes") << QStringLiteral(".csv") << QStringLiteral("store1_2026-12-16.csv");
        QTest::newRow("a folder where the PDF goes") << QStringLiteral(".pdf") << QStringLiteral("store1_2026-12-16.pdf");
        QTest::newRow("a folder where the day's page goes")
            << QStringLiteral("_summary.pdf") << QStringLiteral("store1_2026-12-16_summary.pdf");
    }
    void aFolderThatWillNotTakeTheFilesIsToldAndTriedAgain()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, said);
        QTemporaryDir base;
        const QString folder = base.filePath(QStringLiteral("reports"));
        if (obstacle != QLatin1String("missing")) {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QDir(folder).mkdir(QStringLiteral("store1_2026-12-16") + obstacle));
        }
        History history;
        std::atomic<qint64> now{At(kDay.addDays(1), 9, 0)};
        Monitor m(history, folder, now);
        QVERIFY(m.settled());
        QCOMPARE(m.failed.size(), 1);
        QCOMPARE(m.failed.at(0).at(0).toDate(), kDay);
        QVERIFY2(m.failed.at(0).at(1).toString().contains(said), qPrintable(m.failed.at(0).at(1).toString()));
        QVERIFY(m.filed.isEmpty());
        // Still failing: told again at the next check.
        QVERIFY(m.checkAndSettle());
        QCOMPARE(m.failed.size(), 2);

        // Mended: the next check files the day.
        if (obstacle == QLatin1String("missing"))
            QVERIFY(QDir().mkpath(folder));
        else
            QVERIFY(QDir(folder).rmdir(QStringLiteral("store1_2026-12-16") + obstacle));
        QVERIFY(m.checkAndSettle());
        QCOMPARE(m.filed.size(), 1);
        QCOMPARE(m.failed.size(), 2);
        for (const QString& path : m.filing->pathsOf(kDay))
            QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
    }

    void theStoreCannotMakeAPath_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("store1") << QStringLiteral("store1");
        QTest::newRow("Korean") << QStringLiteral("본점") << QStringLiteral("본점");
        QTest::newRow("up and out") << QStringLiteral("../../etc/x") << QStringLiteral("______etc_x");
        QTest::newRow("dots alone") << QStringLiteral("..") << QStringLiteral("__");
        QTest::newRow("both separators") << QStringLiteral("a/b\\c") << QStringLiteral("a_b_c");
        QTest::newRow("absolute") << QStringLiteral("/tmp/x") << QStringLiteral("_tmp_x");
        QTest::newRow("control characters") << QStringLiteral("a\nb\tc") << QStringLiteral("a_b_c");
        QTest::newRow("spaces around") << QStringLiteral("  gang nam  ") << QStringLiteral("gang_nam");
        QTest::newRow("empty") << QString() << QStringLiteral("store");
        QTest::newRow("long") << QString(100, u'x') << QString(64, u'x');
    }
    void theStoreCannotMakeAPath()
    {
        QFETCH(QString, store);
        QFETCH(QString, name);
        QCOMPARE(ReportFiling::safeStoreName(store), name);
        QTemporaryDir folder;
        History history;
        ReportFiling filing(folder.path(), history.source(), kDayStart, [store] { return store; });
        for (const QString& path : filing.pathsOf(kDay)) {
            QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
            QVERIFY(QFileInfo(path).fileName().startsWith(name + QStringLiteral("_2026-12-16")));
        }
    }
};

QTEST_MAIN(TestReportFiling)
#include "tst_report_filing.moc"
