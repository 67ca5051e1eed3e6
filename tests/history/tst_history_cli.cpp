// ridewatch-history export end to end on a real history file: CSV and GPX, times in local and
// ISO form, wrong arguments, the default file of a portable and of an installed program, and
// reading while a monitor holds the file open for writing.

#include "history/core/HistoryReader.h"
#include "history/core/HistoryRecorder.h"
#include "history/core/HistoryStore.h"
#include "tests/history/HistoryTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using HistoryTest::Report;

namespace {

// 2024-05-01 14:20:00 in Seoul; the tool runs with TZ=Asia/Seoul.
constexpr qint64 kT0 = 1714540800000;
// Typed qint64 so that products such as (m - 20) * kMin are computed in 64 bits, like the times
// they are added to.
constexpr qint64 kMin = 60 * 1000;
const QString kA = QStringLiteral("01011110000");
const QString kB = QStringLiteral("01022220000");

// RIDEWATCH_BIN_DIR wins when it is set; otherwise the program is looked for in the bin folder
// next to the test's own folder. applicationDirPath() needs the application object, so call this
// only from running tests, not from a static initialiser.
QString Tool()
{
    return qEnvironmentVariable("RIDEWATCH_BIN_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"))
           + QStringLiteral("/ridewatch-history");
}

// A every minute from 14:00 to 14:59 (60 rows), B every 5 minutes (12 rows).
void Fill(const QString& path)
{
    // The row counts expected further down rely on all 72 reports being stored, hence zero for
    // both thinning limits.
    HistoryStore store(path, ThinningRule{0, 0});
    QString why;
    QVERIFY(store.open(&why) == HistoryStore::Opened::Ready);
    std::deque<PositionReport> reports;
    for (int m = 0; m < 60; ++m) {
        // Minute 20 falls on kT0: m = 0 gives 14:00, m = 20 gives 14:20 and m = 59 gives 14:59.
        // The expected CSV lines follow from m = 20, where A has x = 300000 + 20 * 200 = 304000
        // and B has y = 510000 + 20 * 100 = 512000.
        const qint64 t = kT0 + (m - 20) * kMin;
        // The comma and the quotes in this name make the CSV writer quote the field and double its
        // inner quotes, and make the GPX writer escape them.
        reports.push_back(Report(t, kA, 300000 + m * 200, 500000, true, QStringLiteral("김, \"철수\"")));
        // B is one millisecond later than A, so a range can end between the two. The leading = of
        // B's name is what a spreadsheet would take for a formula.
        if (m % 5 == 0)
            reports.push_back(Report(t + 1, kB, 310000, 510000 + m * 100, true, QStringLiteral("=이영희")));
    }
    QVERIFY2(store.write(reports, {}, &why), qPrintable(why));
}

// What one run of the tool left behind. An exitCode of -1 covers a program that did not start,
// crashed or ran out of time, so it matches none of the codes the tests expect.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs program to its end and collects both streams. The environment is built in layers: the
// system's, then TZ, then extra, so a variable in extra replaces one of the same name. TZ is fixed
// because times without an offset are read and printed as local time, and the expected lines are
// in Seoul time.
Run RunTool(const QString& program, const QStringList& args, const QProcessEnvironment& extra = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Seoul"));
    env.insert(extra);
    p.setProcessEnvironment(env);
    p.start(program, args);
    // A program that cannot be started ends up here too, not only one still running after 60
    // seconds; both give the default Run with empty output.
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Counts line ends, so the last row must end in CRLF as well. A header alone gives 0, while empty
// output gives -1 and cannot pass for an export with no rows.
int DataLines(const QByteArray& csv)
{
    return int(csv.count("\r\n")) - 1;  // less the header; no name here holds a line break
}

}  // namespace

// initTestCase fills one history file, and the other tests share it: they export from it or copy
// it, but do not write to it, so the expected counts hold in whatever order they run. The test
// with a live recorder makes a file of its own for that reason.
class TestHistoryCli : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;

private Q_SLOTS:
    void initTestCase()
    {
        m_db = m_dir.filePath(QStringLiteral("history.db"));
        // A check that fails inside Fill returns only from Fill, but it still marks initTestCase
        // as failed, and Qt Test then skips the test functions.
        Fill(m_db);
        QVERIFY2(QFile::exists(Tool()), qPrintable(Tool()));
    }

    void exports_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("csvRows");     // data rows of a CSV answer; -1 not CSV
        QTest::addColumn<QString>("output");  // stdout contains this (or stderr, on failure)

        auto csv = [](const QStringList& more) {
            return QStringList{QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv")} + more;
        };
        const QString from = QStringLiteral("--from");
        const QString to = QStringLiteral("--to");
        const QString phone = QStringLiteral("--phone");
        // Both ends of the range are included, to the millisecond. A has 11 rows from 14:20 to
        // 14:30; B has those of 14:20 and 14:25, as its next one is at 14:30:00.001, just past the
        // end. That makes 13.
        QTest::newRow("everyone, local minutes") << csv({from, "2024-05-01 14:20", to, "2024-05-01 14:30"}) << 0 << 11 + 2
                                                 << "2024-05-01 14:20:00,01011110000,\"김, \"\"철수\"\"\",304000,500000";
        // One millisecond of range holds A's row at 14:20:00.000 and B's at 14:20:00.001. B's name
        // must come out with an apostrophe in front, so that a spreadsheet shows it as text.
        QTest::newRow("formula guarded") << csv({from, "2024-05-01 14:20", to, "2024-05-01 14:20:00.001"}) << 0 << 2
                                         << "2024-05-01 14:20:00,01022220000,'=이영희,310000,512000";
        // 05:20 UTC is 14:20 in Seoul, so the two ends carry different offsets yet span less than
        // ten minutes, with B's rows of 14:20 and 14:25 inside.
        QTest::newRow("one member, ISO with offsets")
            << csv({from, "2024-05-01T05:20:00Z", to, "2024-05-01T14:29:59+09:00", phone, kB}) << 0 << 2 << "'=이영희";
        QTest::newRow("two members, seconds")
            << csv({from, "2024-05-01 14:00:00", to, "2024-05-01 14:59:59", phone, kA, phone, kB}) << 0 << 72 << "";
        // An empty range is a success, not an error: exit code 0 and a CSV with just its header.
        QTest::newRow("nothing in range") << csv({from, "2024-05-02 10:00", to, "2024-05-02 11:00"}) << 0 << 0 << "time,phone";
        QTest::newRow("gpx of one")
            << QStringList{"export", "--format", "gpx", from, "2024-05-01 14:20", to, "2024-05-01 14:24", phone, kA} << 0
            << -1 << "<name>김, &quot;철수&quot;</name>";
        // From here on the rows with exit code 2 are mistakes in the arguments. Failures met while
        // working with files give 1 instead, as missingFileAndOutputFile checks.
        QTest::newRow("gpx without a phone")
            << QStringList{"export", "--format", "gpx", from, "2024-05-01 14:20", to, "2024-05-01 14:24"} << 2 << -1
            << "exactly one --phone";
        QTest::newRow("gpx of two")
            << QStringList{"export", "--format", "gpx", from, "2024-05-01 14:20", to, "2024-05-01 14:24", phone, kA, phone, kB}
            << 2 << -1 << "exactly one --phone";
        QTest::newRow("not a time") << csv({from, "yesterday", to, "2024-05-01 14:30"}) << 2 << -1
                                    << "--from \"yesterday\" is not a time";
        QTest::newRow("a date alone") << csv({from, "2024-05-01", to, "2024-05-01 14:30"}) << 2 << -1 << "is not a time";
        // 2024 is a leap year, but February still ends on the 29th; the date must be refused
        // rather than rolled over into March.
        QTest::newRow("no such day") << csv({from, "2024-02-30 10:00", to, "2024-05-01 14:30"}) << 2 << -1
                                     << "is not a time";
        QTest::newRow("from after to") << csv({from, "2024-05-01 15:00", to, "2024-05-01 14:30"}) << 2 << -1
                                       << "--from is after --to";
        QTest::newRow("no --to") << csv({from, "2024-05-01 14:20"}) << 2 << -1 << "--to is required";
        QTest::newRow("unknown format")
            << QStringList{"export", "--format", "kml", from, "2024-05-01 14:20", to, "2024-05-01 14:30"} << 2 << -1
            << "--format is csv or gpx";
        QTest::newRow("unknown option") << csv({from, "2024-05-01 14:20", to, "2024-05-01 14:30", "--fast"}) << 2 << -1
                                        << "fast";
        QTest::newRow("no command") << QStringList{"--format", "csv", from, "2024-05-01 14:20", to, "2024-05-01 14:30"}
                                    << 2 << -1 << "\"export\"";
    }
    void exports()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(int, csvRows);
        QFETCH(QString, output);
        // --db goes after the row's own arguments, so the rows need not know the path, which
        // exists only once initTestCase has run.
        const Run run = RunTool(Tool(), args + QStringList{QStringLiteral("--db"), m_db});
        QVERIFY2(run.exitCode == exitCode, run.err.constData());
        const QString text = QString::fromUtf8(exitCode == 0 ? run.out : run.err);
        QVERIFY2(text.contains(output), qPrintable(text.left(2000)));
        // A refused call must leave standard output empty, so that a redirected export never holds
        // an error text, and must explain itself in exactly one line.
        if (exitCode != 0) {
            QCOMPARE(run.out, QByteArray());
            QCOMPARE(run.err.count('\n'), 1);
        }
        if (csvRows >= 0) {
            // The UTF-8 byte order mark comes first, by which spreadsheet programs recognise the
            // encoding of the Korean names.
            QVERIFY(run.out.startsWith("\xEF\xBB\xBF"));
            QCOMPARE(DataLines(run.out), csvRows);
        }
    }

    void missingFileAndOutputFile()
    {
        const QStringList args{QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"),
                               QStringLiteral("--from"), QStringLiteral("2024-05-01 14:20"), QStringLiteral("--to"),
                               QStringLiteral("2024-05-01 14:30")};
        const Run missing = RunTool(Tool(), args + QStringList{QStringLiteral("--db"), m_dir.filePath(QStringLiteral("no.db"))});
        QCOMPARE(missing.exitCode, 1);
        QVERIFY2(missing.err.contains("no history file at"), missing.err.constData());

        const QString out = m_dir.filePath(QStringLiteral("out.csv"));
        const Run toFile = RunTool(Tool(), args + QStringList{QStringLiteral("--db"), m_db, QStringLiteral("--out"), out});
        QCOMPARE(toFile.exitCode, 0);
        QCOMPARE(toFile.out, QByteArray());
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(DataLines(file.readAll()), 13);
        // The folder "none" does not exist, and the tool is expected to report that rather than
        // create it.
        const Run badOut = RunTool(Tool(), args + QStringList{QStringLiteral("--db"), m_db, QStringLiteral("--out"),
                                                              m_dir.filePath(QStringLiteral("none/out.csv"))});
        QCOMPARE(badOut.exitCode, 1);
        QVERIFY2(badOut.err.contains("cannot write"), badOut.err.constData());
    }

    // Without --db the tool finds the file as the monitor does: beside a portable program, in
    // the user's data folder for an installed one.
    void defaultFile_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("portable") << false;
        QTest::newRow("installed") << true;
    }
    void defaultFile()
    {
        QFETCH(bool, installed);
        QTemporaryDir program;
        QTemporaryDir data;
        // The tool runs from a copy in an empty folder, because what lies beside the program
        // decides which default file it uses.
        const QString copy = program.filePath(QStringLiteral("ridewatch-history"));
        QVERIFY(QFile::copy(Tool(), copy));
        QString db = program.filePath(QStringLiteral("ridewatch-history.db"));
        if (installed) {
            // Opening for writing is enough to create the empty marker file; its presence is what
            // makes the copy count as installed.
            QVERIFY(QFile(program.filePath(QStringLiteral("ridewatch.installed"))).open(QIODevice::WriteOnly));
            QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("ridewatch"))));
            db = data.filePath(QStringLiteral("ridewatch/history.db"));
        }
        QVERIFY(QFile::copy(m_db, db));
        QProcessEnvironment env;
        // Set in the portable case too, so neither case can reach the history in the real user's
        // data folder.
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        const Run run = RunTool(copy, {QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"),
                                       QStringLiteral("--from"), QStringLiteral("2024-05-01 14:20"), QStringLiteral("--to"),
                                       QStringLiteral("2024-05-01 14:30")},
                                env);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(DataLines(run.out), 13);
    }

    // A monitor writing the file, in the middle of a transaction: the export neither waits
    // for it nor shows what is not committed.
    void exportWhileAMonitorWrites()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("history.db"));
        HistoryOptions options;
        options.flushMs = 20;
        // The recorder's clock stands at the time of the first report, so these reports of 2024
        // are not judged by today's date.
        options.now = [] { return kT0; };
        HistoryRecorder recorder(db, options);
        for (int i = 0; i < 100; ++i)
            recorder.record(Report(kT0 + i * 1000, kA, 300000 + i * 100, 500000));
        HistoryReader reader(db);
        // Waits until the first 100 reports are committed. Starting the transaction below any
        // earlier could lock the recorder out and leave the export short of rows.
        QTRY_COMPARE_WITH_TIMEOUT(reader.positions(kT0, kT0 + 100000).size(), 100, 20000);

        HistoryTest::WithConnection(db, [&](QSqlDatabase& writer) {
            QSqlQuery q(writer);
            // IMMEDIATE takes SQLite's write lock at once instead of at the first write, so the
            // file is held for the whole run of the tool.
            QVERIFY(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
            // This row lies inside the exported range, at 14:20:00.500, and is never committed; if
            // the export showed it, the count would be 101.
            QVERIFY(q.exec(QStringLiteral("INSERT INTO positions VALUES (1, %1, 1, 1, 1, 1)").arg(kT0 + 500)));
            // These reports start at kT0 + 100 s, which is 14:21:40, one second after the --to
            // below. The expected 100 rows, from 14:20:00 to 14:21:39, therefore do not depend on
            // when the recorder gets to write them.
            for (int i = 100; i < 200; ++i)
                recorder.record(Report(kT0 + i * 1000, kA, 300000 + i * 100, 500000));
            const Run run = RunTool(Tool(), {QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"),
                                             QStringLiteral("--from"), QStringLiteral("2024-05-01 14:20"),
                                             QStringLiteral("--to"), QStringLiteral("2024-05-01 14:21:39"),
                                             QStringLiteral("--db"), db});
            QVERIFY2(run.exitCode == 0, run.err.constData());
            QCOMPARE(DataLines(run.out), 100);
            QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
        });
    }
};

// Runs the tests under a QCoreApplication, which the processes and applicationDirPath() need,
// without requiring a display.
QTEST_GUILESS_MAIN(TestHistoryCli)
#include "tst_history_cli.moc"
