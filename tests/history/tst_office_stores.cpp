// Stores kept apart on one office server set up by ridewatch-history office-setup, each in a
// database of its own: what store a's role writes through HistoryStore, store b's role can
// neither read (HistoryReader, the export, the report, the server's statistics) nor touch
// (its locks, the lease, the row numbers, the sessions of a), whatever it tries.

#include "history/core/HistoryBuffer.h"
#include "history/core/HistoryReader.h"
#include "history/file/HistoryFile.h"
#include "history/core/HistoryRecorder.h"
#include "history/core/HistoryStore.h"
#include "history/office/OfficeLease.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/history/OfficeTestSupport.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using HistoryTest::Report;
using OfficeTest::RunHistoryTool;
using OfficeTest::Url;

namespace {

// 2024-05-01 14:20:00 in Seoul, business day 2024-05-01.
constexpr qint64 kT0 = 1714540800000;
constexpr qint64 kMinute = 60 * 1000;
const QDate kDay(2024, 5, 1);
const QString kKim = QStringLiteral("01011110000");
const QString kLee = QStringLiteral("01022220000");
const QStringList kRange{QStringLiteral("--from"), QStringLiteral("2024-05-01T05:00:00Z"), QStringLiteral("--to"),
                         QStringLiteral("2024-05-01T06:00:00Z")};

// A password for a role of this run: hex digits, so it stands in a statement as it is.
QString NewPassword()
{
    return QString::number(QRandomGenerator::system()->generate64(), 16) + QStringLiteral("x")
           + QString::number(QRandomGenerator::system()->generate64(), 16);
}

HistoryRound Round(const QString& phone, qint64 left, qint64 back)
{
    HistoryRound h{phone, QStringLiteral("김철수"), kDay, {}};
    h.round.left = left;
    h.round.back = back;
    h.round.finished = true;
    h.round.distanceM = 1500.5;
    h.round.stops.append({left + kMinute, 30000, 310100, 540200});
    return h;
}

HistoryEvent Event(qint64 t, const QString& phone, const QString& text)
{
    return HistoryEvent{t, QStringLiteral("link"), phone, QString(), text};
}

int DataLines(const QByteArray& csv)
{
    return int(csv.count("\r\n")) - 1;  // less the header
}

struct Seen {
    int members = 0;
    int positions = 0;
    int events = 0;
    int newEvents = 0;
    int rounds = 0;
    bool empty = true;
};

Seen Read(const QString& connectionString, QString* why)
{
    HistoryReader reader(HistoryPlace::onServer(connectionString, QString()));
    if (!reader.open()) {
        *why = reader.errorText();
        return {};
    }
    Seen seen;
    seen.members = int(reader.members(0, kT0 * 2).size());
    seen.positions = int(reader.positions(0, kT0 * 2).size());
    seen.events = int(reader.events(0, kT0 * 2).size());
    seen.newEvents = int(reader.eventsAfter(0, 100).size());
    seen.rounds = int(reader.rounds(kDay, kDay).size());
    seen.empty = reader.range().empty;
    *why = reader.errorText();
    return seen;
}

}  // namespace

class TestOfficeStores : public QObject {
    Q_OBJECT

    PgTestServer m_server;
    QString m_passwordA;
    QString m_passwordB;
    // Store a's monitor, recording throughout.
    std::unique_ptr<HistoryRecorder> m_recorderA;
    int m_written = 0;

    // Store a's monitor records an event; true once it is stored.
    bool aRecordsOn()
    {
        const QString text = QStringLiteral("beside b %1").arg(++m_written);
        m_recorderA->record(Event(kT0 + 10 * kMinute + m_written, QString(), text));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            if (count(QStringLiteral("SELECT count(*) FROM events WHERE text = '%1'").arg(text)) == 1) {
                QString why;
                // Gone again, so that the store's rows are counted as they were.
                return OfficeTest::Exec(asAdmin(), {QStringLiteral("DELETE FROM events WHERE text = '%1'").arg(text)}, &why);
            }
            QTest::qWait(50);
        }
        return false;
    }

    QString as(const QString& store, const QString& database) const
    {
        return m_server.connectionString(QStringLiteral("ridewatch_") + database, QStringLiteral("ridewatch_") + store,
                                         store == QLatin1String("a") ? m_passwordA : m_passwordB);
    }
    QString asA() const { return as(QStringLiteral("a"), QStringLiteral("a")); }
    QString asB() const { return as(QStringLiteral("b"), QStringLiteral("b")); }
    QString asAdmin() const { return m_server.connectionString(QStringLiteral("ridewatch_a")); }
    qint64 count(const QString& sql) const { return OfficeTest::Scalar(asAdmin(), sql).toLongLong(); }

    // Store a's rows as the administrator counts them.
    void verifyStoreAUntouched() const
    {
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM members")), 2);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM positions")), 5);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM member_states")), 2);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM events WHERE text LIKE 'a:%'")), 2);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM rounds")), 1);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM event_handled")), 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        QVERIFY2(m_server.start(&why), qPrintable(why));
        const OfficeTest::ToolResult setup =
            RunHistoryTool({QStringLiteral("office-setup"), QStringLiteral("--database"),
                            Url(m_server, QStringLiteral("postgres"), m_server.superUser()), QStringLiteral("--store"),
                            QStringLiteral("a"), QStringLiteral("--store"), QStringLiteral("b")},
                           m_server.superPassword());
        QVERIFY2(setup.exitCode == 0, setup.err.constData());
        // The office gives each role its password.
        m_passwordA = NewPassword();
        m_passwordB = NewPassword();
        QVERIFY2(OfficeTest::Exec(m_server.connectionString(),
                                  {QStringLiteral("ALTER ROLE ridewatch_a PASSWORD '%1'").arg(m_passwordA),
                                   QStringLiteral("ALTER ROLE ridewatch_b PASSWORD '%1'").arg(m_passwordB)},
                                  &why),
                 qPrintable(why));

        HistoryStore store(HistoryPlace::onServer(asA(), QStringLiteral("a")), ThinningRule{0, 0});
        QCOMPARE(store.open(&why), HistoryStore::Opened::Ready);
        QVERIFY2(OfficeLease::recordAlone(store, QStringLiteral("a"), &why), qPrintable(why));
        HistoryBatch batch;
        for (int i = 0; i < 3; ++i)
            batch.reports.push_back(Report(kT0 + i * kMinute, kKim, 300000 + i * 300, 500000));
        for (int i = 0; i < 2; ++i)
            batch.reports.push_back(Report(kT0 + i * kMinute + 1, kLee, 310000, 510000 + i * 300));
        batch.events.push_back(Event(kT0, kKim, QStringLiteral("a: connected")));
        batch.events.push_back(Event(kT0 + kMinute, QString(), QStringLiteral("a: link down")));
        batch.rounds.push_back(Round(kKim, kT0, kT0 + 2 * kMinute));
        QVERIFY2(store.write(batch, &why), qPrintable(why));
        store.close();
        verifyStoreAUntouched();

        HistoryOptions options;
        options.flushMs = 100;
        options.takeoverMs = 2000;
        options.days = 10000;  // the rows of 2024 stay
        m_recorderA = std::make_unique<HistoryRecorder>(HistoryPlace::onServer(asA(), QStringLiteral("a")), options);
        QSignalSpy role(m_recorderA.get(), &HistoryRecorder::recordingChanged);
        QVERIFY(role.wait(10000));
        QVERIFY(aRecordsOn());
    }

    void cleanupTestCase() { m_recorderA.reset(); }

    void readAsEachRole_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<int>("rows");  // members 2, positions 5, events 2, rounds 1 when 1
        QTest::newRow("store a") << asA() << 1;
        QTest::newRow("administrator") << asAdmin() << 1;
        QTest::newRow("store b in its own") << asB() << 0;
    }
    void readAsEachRole()
    {
        QFETCH(QString, connection);
        QFETCH(int, rows);
        QString why;
        const Seen seen = Read(connection, &why);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(seen.members, 2 * rows);
        QCOMPARE(seen.positions, 5 * rows);
        QCOMPARE(seen.events, 2 * rows);
        QCOMPARE(seen.newEvents, 2 * rows);
        QCOMPARE(seen.rounds, rows);
        QCOMPARE(seen.empty, rows == 0);
    }

    void otherStoresDatabaseClosed()
    {
        QString why;
        Read(as(QStringLiteral("b"), QStringLiteral("a")), &why);
        QVERIFY2(why.contains(QLatin1String("permission denied for database")), qPrintable(why));
        verifyStoreAUntouched();
    }

    // What store b's role tries from its own database; each is refused or touches nothing of a's.
    void secondStoreCannotReachTheFirst_data()
    {
        QTest::addColumn<QStringList>("statements");  // as store b, in a transaction rolled back
        QTest::addColumn<QString>("refusal");          // what the last says; empty: it runs, harmless
        QTest::addColumn<QString>("answer");           // when it runs: its first value, if not empty
        QTest::newRow("a's size") << QStringList{"SELECT pg_database_size('ridewatch_a')"} << "permission denied" << "";
        QTest::newRow("a's sessions ended")
            << QStringList{"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'ridewatch_a'"}
            << "must be a member of the role" << "";
        QTest::newRow("a's statements read")
            << QStringList{"SELECT count(*) FROM pg_stat_activity WHERE usename = 'ridewatch_a'"
                           " AND query <> '<insufficient privilege>'"}
            << "" << "0";
        QTest::newRow("a's tables' statistics")
            << QStringList{"SELECT count(*) FROM pg_stat_all_tables WHERE relname = 'positions' AND n_tup_ins > 0"} << ""
            << "0";
        QTest::newRow("a's monitors told of events")
            << QStringList{"SELECT count(pg_notify('ridewatch_events', 'a')) FROM generate_series(1, 2000)"} << ""
            << "2000";
        QTest::newRow("a listener stuck in a transaction")
            << QStringList{"LISTEN ridewatch_events", "SELECT count(pg_notify('ridewatch_events', 'b'))"
                                                      " FROM generate_series(1, 2000)"}
            << "" << "2000";
        QTest::newRow("a table of its own") << QStringList{"CREATE TABLE mine (x INTEGER)"} << "permission denied" << "";
        QTest::newRow("a temporary table") << QStringList{"CREATE TEMPORARY TABLE mine (x INTEGER)"} << "permission denied" << "";
        QTest::newRow("the next numbers taken")
            << QStringList{"INSERT INTO events (id, store, t, kind, phone, name, text) VALUES (99, 'b', 1, 'link', '', '', '')"}
            << "cannot insert a non-DEFAULT value into column \"id\"" << "";
        QTest::newRow("the numbers moved on")
            << QStringList{"SELECT setval(pg_get_serial_sequence('members', 'id'), 1000000)"} << "permission denied" << "";
        QTest::newRow("the tables changed") << QStringList{"ALTER TABLE positions ADD COLUMN z INTEGER"} << "must be owner" << "";
        QTest::newRow("a day dropped by hand") << QStringList{"DROP TABLE positions"} << "must be owner" << "";
        QTest::newRow("its own lease taken") << QStringList{"UPDATE ridewatch_lease SET holder_id = 'b', epoch = epoch + 1"}
                                             << "" << "";
        QTest::newRow("an advisory lock") << QStringList{"SELECT pg_advisory_lock(1919510629, hashtext('a'))"} << "" << "";
        QTest::newRow("its tables locked") << QStringList{"LOCK TABLE positions, members, events IN ACCESS EXCLUSIVE MODE"}
                                           << "" << "";
    }
    void secondStoreCannotReachTheFirst()
    {
        QFETCH(QStringList, statements);
        QFETCH(QString, refusal);
        QFETCH(QString, answer);
        QString why;
        QString failure;
        QString answered;
        const bool opened = OfficeTest::WithConnection(
            asB(),
            [&](QSqlDatabase& db) {
                QVERIFY(db.transaction());
                QSqlQuery q(db);
                for (const QString& sql : statements) {
                    if (!q.exec(sql)) {
                        failure = q.lastError().text();
                        break;
                    }
                }
                if (failure.isEmpty() && q.isSelect() && q.next())
                    answered = q.value(0).toString();
                // Store a's monitor records meanwhile, undisturbed by whatever b holds.
                QVERIFY(aRecordsOn());
                db.rollback();
            },
            &why);
        QVERIFY2(opened, qPrintable(why));
        if (refusal.isEmpty())
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        else
            QVERIFY2(failure.contains(refusal), qPrintable(failure.isEmpty() ? QStringLiteral("not refused") : failure));
        if (!answer.isEmpty())
            QCOMPARE(answered, answer);
        verifyStoreAUntouched();
        QVERIFY(aRecordsOn());
    }

    // Every connection slot store b's role may hold, taken: the next is refused, and store a
    // records on.
    void secondStoreTakesAllItsSlots()
    {
        QList<QString> names;
        QString refused;
        for (int i = 0; i < 40 && refused.isEmpty(); ++i) {
            const QString name = HistoryFile::uniqueConnectionName("b-slot");
            QSqlDatabase db;
            QString why;
            if (HistoryServer::open(HistoryPlace::onServer(asB(), {}), name, &db, &why))
                names << name;
            else
                refused = why;
            if (refused.isEmpty())
                continue;
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
        QVERIFY2(refused.contains(QLatin1String("too many connections for role")), qPrintable(refused));
        QVERIFY(aRecordsOn());
        for (const QString& name : names)
            QSqlDatabase::removeDatabase(name);
    }

    // A transaction store b leaves open (a listener stuck in one) is ended by the server.
    void secondStoresIdleTransactionIsEnded()
    {
        QString why;
        QString failure;
        const bool opened = OfficeTest::WithConnection(
            asB(),
            [&](QSqlDatabase& db) {
                QVERIFY(db.transaction());
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("LISTEN ridewatch_events")));
                QTest::qWait(11000);
                if (!q.exec(QStringLiteral("SELECT 1")))
                    failure = q.lastError().text();
            },
            &why);
        QVERIFY2(opened, qPrintable(why));
        QVERIFY2(!failure.isEmpty(), "the idle transaction was left open");
        QVERIFY(aRecordsOn());
    }

    void exportAsStoreRole_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QStringList>("phones");
        QTest::addColumn<int>("rows");  // -1: refused
        QTest::newRow("store a") << "a" << QStringList{} << 5;
        QTest::newRow("store a, one member") << "a" << QStringList{kLee} << 2;
        QTest::newRow("store b") << "b" << QStringList{} << -1;
    }
    void exportAsStoreRole()
    {
        QFETCH(QString, store);
        QFETCH(QStringList, phones);
        QFETCH(int, rows);
        QStringList args = QStringList{QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"),
                                       QStringLiteral("--database"),
                                       Url(m_server, QStringLiteral("ridewatch_a"), QStringLiteral("ridewatch_") + store)}
                           + kRange;
        for (const QString& phone : phones)
            args << QStringLiteral("--phone") << phone;
        const OfficeTest::ToolResult run = RunHistoryTool(args, store == QLatin1String("a") ? m_passwordA : m_passwordB);
        if (rows < 0) {
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains("permission denied for database"), run.err.constData());
            return;
        }
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(DataLines(run.out), rows);
        // A position as stored, read back in the export's local time.
        QVERIFY2(run.out.contains("2024-05-01 14:21:00,01022220000,직원000,310000,510300"), run.out.constData());
        QCOMPARE(run.out.contains(kKim.toUtf8()), phones.isEmpty());
    }

    void reportAsStoreRole()
    {
        const OfficeTest::ToolResult run =
            RunHistoryTool({QStringLiteral("report"), QStringLiteral("--format"), QStringLiteral("json"),
                            QStringLiteral("--from"), kDay.toString(Qt::ISODate), QStringLiteral("--database"),
                            Url(m_server, QStringLiteral("ridewatch_a"), QStringLiteral("ridewatch_a"))},
                           m_passwordA);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY(run.out.contains(kKim.toUtf8()));
        QVERIFY(run.out.contains(kLee.toUtf8()));
    }
};

QTEST_GUILESS_MAIN(TestOfficeStores)
#include "tst_office_stores.moc"
