// ridewatch-history report run as a real process over a real history file: CSV, JSON and PDF
// to standard output and to a file, the rules taken from ridewatch.conf beside the program,
// and the exit statuses: 0 done, 1 the history or the output failed, 2 wrong arguments (one
// line on standard error, nothing on standard output).

#include "tests/report/ReportTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace ReportTest;

namespace {

// Qt Test runs initTestCase first, which puts a private copy of the tool and a scripted one-day
// history into a temporary folder that the later tests share. Each test then builds an argument
// list, starts the tool through report() and RunTool(), and checks the exit status and the two
// output streams, or the file written. The _data slots supply the rows for the slot of the same
// name. The settings test puts a ridewatch.conf beside the copy for one run and removes it, so the
// other runs work without one.
const QString kKim = QStringLiteral("01011111111");
const QString kLee = QStringLiteral("01022222222");

// What one run left behind. The -1 default is none of the statuses the tests expect, so a run that
// gave no normal exit fails the comparison instead of passing as 0, 1 or 2.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool to its end and collects both streams. QProcess buffers them while it waits, so a
// long PDF on standard output does not block the child on a full pipe.
Run RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child works out its days in the same zone as the scripted times, whatever zone the
    // machine is set to. In another zone the rides could fall on a different date from the one the
    // arguments ask for.
    env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Seoul"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    // False both when the tool did not start and when it is still running after 60 seconds. The
    // caller then gets the default Run, and the QProcess destructor kills a child still running.
    if (!p.waitForFinished(60000))
        return {};
    // After a crash exitCode() means nothing, so -1 takes its place; what the tool printed before
    // that is still returned.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

}  // namespace

// The class is defined in a .cpp file, so the generated .moc has to be included after it, at the
// end of the file.
class TestReportCli : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_tool;  // a copy in a folder of its own, so that no ridewatch.conf but the test's is read
    // Written once in initTestCase and used by the tests as their history; the expected figures
    // below all come from it.
    QString m_db;

    // Puts the subcommand first, so callers pass just its options. Nothing is checked here, since
    // some rows want a failure.
    Run report(const QStringList& args) { return RunTool(m_tool, QStringList{QStringLiteral("report")} + args); }

private Q_SLOTS:
    // A failed check in this slot makes Qt Test skip all the others, so they can rely on the tool
    // and the history being there.
    void initTestCase()
    {
        // The variable wins whenever it is set, even to an empty string; the bin folder next to
        // the test's own is used when it is unset.
        const QString built =
            qEnvironmentVariable("RIDEWATCH_BIN_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"))
            + QStringLiteral("/ridewatch-history");
        QVERIFY2(QFile::exists(built), qPrintable(built));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("program"))));
        m_tool = m_dir.filePath(QStringLiteral("program/ridewatch-history"));
        // QFile::copy carries the permissions over, so the copy can be executed. It would refuse
        // to overwrite an existing file, but the temporary folder starts empty.
        QVERIFY(QFile::copy(built, m_tool));

        // Kim: one round out 1.5 km with a stop and back, then a fast stretch (80 km/h) and
        // back to the store. Lee stands at the store.
        Way kim(kKim, QStringLiteral("김배달"), At(2024, 5, 1, 10, 0));
        // 1500 m at 36 km/h is 10 m/s, so 150 s each way, with a minute's stand at the door.
        kim.stand(60).ride(1500, 0, 36).stand(60).ride(-1500, 0, 36).stand(60);
        // The second round also reaches 1500 m: about 68 s out at 80 km/h, then 180 s back at 30
        // km/h. That makes the two rounds and one overspeed the tests expect.
        kim.ride(0, 1500, 80).ride(0, -1500, 30).stand(60).off();
        Way lee(kLee, QStringLiteral("=이영희"), At(2024, 5, 1, 10, 1));
        // Lee never leaves, so the rounds stay 0, and the leading = in the name gives the CSV a
        // cell that a spreadsheet would take for a formula.
        lee.stand(600).off();
        m_db = m_dir.filePath(QStringLiteral("history.db"));
        QString why;
        // The store event is an hour earlier than the first report, so the store's place is known
        // before anyone moves.
        QVERIFY2(WriteHistory(m_db, {&kim, &lee}, {StoreEvent(At(2024, 5, 1, 9, 0), kStoreX, kStoreY, QStringLiteral("행복치킨"))},
                              &why),
                 qPrintable(why));
    }

    // Failing rows each break one rule and are otherwise complete, so the expected text shows
    // which check refused them.
    void exitStatuses_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");  // stdout holds this (stderr, on failure)

        const QString from = QStringLiteral("--from");
        const QString to = QStringLiteral("--to");
        const QString format = QStringLiteral("--format");
        QTest::newRow("csv") << QStringList{from, "2024-05-01", format, "csv"} << 0 << "01011111111,김배달,2,";
        // The apostrophe put before the = makes a spreadsheet read the cell as text.
        QTest::newRow("csv guards a formula") << QStringList{from, "2024-05-01", format, "csv"} << 0 << ",'=이영희,0,";
        // The JSON rows match a space after the colon, so they depend on the indented layout as
        // well as on the values.
        QTest::newRow("json of one") << QStringList{from, "2024-05-01", to, "2024-05-01", "--phone", kKim, format, "json"}
                                     << 0 << "\"store\": \"행복치킨\"";
        QTest::newRow("pdf") << QStringList{from, "2024-05-01", format, "pdf"} << 0 << "%PDF";
        // No one reported on 3 May; that is an empty report with a zero total row, not a failure.
        QTest::newRow("a day with none") << QStringList{from, "2024-05-03", format, "csv"} << 0 << ",합계,0,";
        // A week (Monday first) or a month holding --from, with the one before in every format.
        QTest::newRow("a week's json") << QStringList{from, "2024-05-01", "--period", "week", format, "json"} << 0
                                       << "\"from\": \"2024-04-29\"";
        // Same arguments as the row above, but looking for the Monday a week earlier: --period
        // brings the comparison without --compare.
        QTest::newRow("a week's json, compared") << QStringList{from, "2024-05-01", "--period", "week", format, "json"} << 0
                                                 << "\"from\": \"2024-04-22\"";
        // The 20th itself has no rides, so a total of 2 shows that the whole of May was counted.
        // The capitals show that the period's name is read in either case.
        QTest::newRow("a month's csv, compared") << QStringList{from, "2024-05-20", "--period", "MONTH", format, "csv"} << 0
                                                 << ",합계,2,";
        QTest::newRow("a month's pdf") << QStringList{from, "2024-05-20", "--period", "month", format, "pdf"} << 0 << "%PDF";
        // Two days, 1 and 2 May, are compared with the two before them, 29 and 30 April, hence the
        // expected start.
        QTest::newRow("days compared") << QStringList{from, "2024-05-01", to, "2024-05-02", "--compare", format, "json"}
                                       << 0 << "\"from\": \"2024-04-29\"";
        QTest::newRow("the day on a page") << QStringList{from, "2024-05-01", "--day-page", format, "pdf"} << 0 << "%PDF";
        QTest::newRow("a page of a week") << QStringList{from, "2024-05-01", "--period", "week", "--day-page", format, "pdf"}
                                          << 2 << "--day-page is one day's PDF";
        QTest::newRow("no such period") << QStringList{from, "2024-05-01", "--period", "year", format, "csv"} << 2
                                        << "--period is day, week or month";
        QTest::newRow("a period and --to") << QStringList{from, "2024-05-01", to, "2024-05-02", "--period", "week", format, "csv"}
                                           << 2 << "--period takes no --to";
        QTest::newRow("no --from") << QStringList{format, "csv"} << 2 << "--from is required";
        QTest::newRow("no --format") << QStringList{from, "2024-05-01"} << 2 << "--format is required";
        QTest::newRow("not a day") << QStringList{from, "yesterday", format, "csv"} << 2 << "is not a day";
        QTest::newRow("a time, not a day") << QStringList{from, "2024-05-01 10:00", format, "csv"} << 2
                                           << "is not a day";
        // Well formed but not in the calendar: February 2024 has 29 days.
        QTest::newRow("no such day") << QStringList{from, "2024-02-30", format, "csv"} << 2 << "is not a day";
        QTest::newRow("to before from") << QStringList{from, "2024-05-02", to, "2024-05-01", format, "csv"} << 2
                                        << "--to is before --from";
        QTest::newRow("unknown format") << QStringList{from, "2024-05-01", format, "gpx"} << 2
                                        << "--format is csv, json or pdf";
        QTest::newRow("unknown option") << QStringList{from, "2024-05-01", format, "csv", "--fast"} << 2 << "fast";
        QTest::newRow("stray argument") << QStringList{"today", from, "2024-05-01", format, "csv"} << 2
                                        << "no argument";
    }
    void exitStatuses()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        // Every row gets the valid history, so a status of 2 cannot come from a missing --db.
        const Run run = report(args + QStringList{QStringLiteral("--db"), m_db});
        QVERIFY2(run.exitCode == exitCode, run.err.constData());
        // A PDF is not UTF-8 text, but its %PDF signature is plain ASCII and survives the
        // conversion.
        const QString text = exitCode == 0 ? QString::fromUtf8(run.out) : QString::fromUtf8(run.err);
        QVERIFY2(text.contains(output), qPrintable(text.left(2000)));
        if (exitCode != 0) {
            QCOMPARE(run.out, QByteArray());
            // One newline means one line, so usage text printed after the message would fail here.
            QCOMPARE(run.err.count('\n'), 1);
        }
    }

    // An empty db stands for the good history and an empty out for standard output, so each row
    // has one thing wrong. Paths are relative to the temporary folder.
    void historyOrOutputFails_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("error");
        QTest::newRow("no history file") << "none.db" << "" << "csv" << "no history file at";
        // A file that exists but is no history: the tool's own executable.
        QTest::newRow("not a history") << "program/ridewatch-history" << "" << "json" << "ridewatch-history";
        // The folder "none" is never created, so the output file cannot be opened.
        QTest::newRow("csv into no folder") << "" << "none/report.csv" << "csv" << "cannot write";
        QTest::newRow("pdf into no folder") << "" << "none/report.pdf" << "pdf" << "cannot write";
    }
    void historyOrOutputFails()
    {
        QFETCH(QString, db);
        QFETCH(QString, out);
        QFETCH(QString, format);
        QFETCH(QString, error);
        QStringList args{QStringLiteral("--from"), QStringLiteral("2024-05-01"), QStringLiteral("--format"), format,
                         QStringLiteral("--db"), db.isEmpty() ? m_db : m_dir.filePath(db)};
        if (!out.isEmpty())
            args << QStringLiteral("--out") << m_dir.filePath(out);
        const Run run = report(args);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(error.toUtf8()), run.err.constData());
        QCOMPARE(run.err.count('\n'), 1);
        QCOMPARE(run.out, QByteArray());
    }

    // Into a file, whole: the JSON names both members with their figures.
    void intoFiles_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("starts");
        // The CSV starts with the UTF-8 byte order mark. A hex escape swallows every hex digit
        // after it; "phone" can follow directly because p is not one.
        QTest::newRow("csv") << "csv" << QByteArray("\xEF\xBB\xBFphone,name,rounds");
        QTest::newRow("json") << "json" << QByteArray("{");
        QTest::newRow("pdf") << "pdf" << QByteArray("%PDF");
    }
    void intoFiles()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, starts);
        const QString out = m_dir.filePath(QStringLiteral("report.") + format);
        const Run run = report({QStringLiteral("--from"), QStringLiteral("2024-05-01"), QStringLiteral("--format"), format,
                                QStringLiteral("--db"), m_db, QStringLiteral("--out"), out});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        // With --out the report goes to the file alone.
        QCOMPARE(run.out, QByteArray());
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(bytes.startsWith(starts), bytes.left(40).constData());
        // The CSV and PDF are checked by their first bytes; the JSON is parsed, which also fails
        // if the file was cut short.
        if (format == QLatin1String("json")) {
            // By name: "=이영희" before "김배달".
            const QJsonArray members = QJsonDocument::fromJson(bytes).object().value(QLatin1String("members")).toArray();
            QCOMPARE(members.size(), 2);
            const QJsonObject lee = members.at(0).toObject();
            const QJsonObject kim = members.at(1).toObject();
            QCOMPARE(lee.value(QLatin1String("phone")).toString(), kLee);
            QCOMPARE(lee.value(QLatin1String("rounds")).toInt(), 0);
            QCOMPARE(kim.value(QLatin1String("rounds")).toInt(), 2);
            QCOMPARE(kim.value(QLatin1String("overspeeds")).toInt(), 1);
        }
    }

    // The rules are the ones ridewatch.conf gives the monitor: with a higher limit the fast
    // stretch is no overspeed, and a wider store takes in the customer's door.
    void rulesFromTheSettings()
    {
        const QString conf = m_dir.filePath(QStringLiteral("program/ridewatch.conf"));
        auto overspeeds = [&] {
            const Run run = report({QStringLiteral("--from"), QStringLiteral("2024-05-01"), QStringLiteral("--format"),
                                    QStringLiteral("json"), QStringLiteral("--phone"), kKim, QStringLiteral("--db"), m_db});
            const QJsonObject kim =
                QJsonDocument::fromJson(run.out).object().value(QLatin1String("members")).toArray().at(0).toObject();
            // The -1 defaults keep a failed run apart from a real zero: with no output there is no
            // member, and the pair is (-1, -1), not the (0, 0) expected below.
            return std::pair{kim.value(QLatin1String("overspeeds")).toInt(-1), kim.value(QLatin1String("rounds")).toInt(-1)};
        };
        // Taken before the settings file exists, so the change below can be put down to it.
        QCOMPARE(overspeeds(), std::pair(1, 2));
        QFile file(conf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[settings]\nspeed_limit_kmh=100\nstore_radius_m=2000\n");
        // Closing flushes the text to disk before the tool, a separate process, reads it.
        file.close();
        const std::pair<int, int> wider = overspeeds();
        // Removed before the comparison, because a failing QCOMPARE returns at once and would
        // leave the file for later runs of the tool.
        QFile::remove(conf);
        // 80 km/h is under the limit of 100, and the farthest point, 1500 m out, lies inside the
        // 2000 m radius, so Kim never leaves the store.
        QCOMPARE(wider, std::pair(0, 0));
    }
};

int main(int argc, char** argv)
{
    UseSeoulTime();  // the tool runs with TZ=Asia/Seoul; the scripted day is made in it too
    QCoreApplication app(argc, argv);
    TestReportCli test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_report_cli.moc"
