// Stores kept apart on one office database set up by ridewatch-history office-setup: what store
// a's role writes through HistoryStore, store b's role neither reads (HistoryReader, the export
// and the report) nor writes over, not even by claiming store a in its rows or by putting a
// table of its own in front of the store table; the same phone is a member of each store.

#include "history/HistoryBuffer.h"
#include "history/HistoryReader.h"
#include "history/HistoryStore.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/history/OfficeTestSupport.h"

#include <QRandomGenerator>
#include <QtTest>

using HistoryTest::Report;
using OfficeTest::RunHistoryTool;
using OfficeTest::Url;

namespace {

const QString kDatabase = QStringLiteral("office");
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
    qint64 m_kimOfA = 0;  // members.id of store a's member kKim

    QString asA() const { return m_server.connectionString(kDatabase, QStringLiteral("ridewatch_a"), m_passwordA); }
    QString asB() const { return m_server.connectionString(kDatabase, QStringLiteral("ridewatch_b"), m_passwordB); }
    QString asAdmin() const { return m_server.connectionString(kDatabase); }
    qint64 count(const QString& sql) const { return OfficeTest::Scalar(asAdmin(), sql).toLongLong(); }

    // Store a's rows as the administrator counts them.
    void verifyStoreAUntouched() const
    {
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM members WHERE store = 'a'")), 2);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM positions p JOIN members m ON m.id = p.member"
                                      " WHERE m.store = 'a'")),
                 5);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM member_states s JOIN members m ON m.id = s.member"
                                      " WHERE m.store = 'a'")),
                 2);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM events WHERE store = 'a' AND text LIKE 'a:%'")), 2);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM rounds WHERE store = 'a'")), 1);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM event_handled WHERE store = 'a'")), 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        QVERIFY2(m_server.start(&why), qPrintable(why));
        QVERIFY2(m_server.createDatabase(kDatabase, &why), qPrintable(why));
        const OfficeTest::ToolResult setup =
            RunHistoryTool({QStringLiteral("office-setup"), QStringLiteral("--database"),
                            Url(m_server, kDatabase, m_server.superUser()), QStringLiteral("--store"), QStringLiteral("a"),
                            QStringLiteral("--store"), QStringLiteral("b")},
                           m_server.superPassword());
        QVERIFY2(setup.exitCode == 0, setup.err.constData());
        // The office gives each role its password.
        m_passwordA = NewPassword();
        m_passwordB = NewPassword();
        QVERIFY2(OfficeTest::Exec(asAdmin(),
                                  {QStringLiteral("ALTER ROLE ridewatch_a PASSWORD '%1'").arg(m_passwordA),
                                   QStringLiteral("ALTER ROLE ridewatch_b PASSWORD '%1'").arg(m_passwordB)},
                                  &why),
                 qPrintable(why));

        HistoryStore store(HistoryPlace::onServer(asA(), QStringLiteral("a")), ThinningRule{0, 0});
        QCOMPARE(store.open(&why), HistoryStore::Opened::Ready);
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

        m_kimOfA = count(QStringLiteral("SELECT id FROM members WHERE store = 'a' AND phone = '%1'").arg(kKim));
        QVERIFY(m_kimOfA > 0);
        verifyStoreAUntouched();
    }

    void readAsEachRole_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<int>("rows");  // members 2, positions 5, events 2, rounds 1 when 1
        QTest::newRow("store a") << asA() << 1;
        QTest::newRow("store b") << asB() << 0;
        QTest::newRow("administrator") << asAdmin() << 1;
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

    void othersRowsOutOfReach_data()
    {
        QTest::addColumn<QStringList>("statements");  // as store b, in a transaction rolled back
        QTest::addColumn<QString>("refusal");          // what the last says; empty: it touches no row
        const QString rls = QStringLiteral("row-level security");
        const QString id = QString::number(m_kimOfA);
        QTest::newRow("event claiming a")
            << QStringList{"INSERT INTO events (store, t, kind, phone, name, text) VALUES ('a', 1, 'link', '', '', 'b')"}
            << rls;
        QTest::newRow("member claiming a")
            << QStringList{"INSERT INTO members (store, phone, name) VALUES ('a', '01099990000', 'b')"} << rls;
        QTest::newRow("round claiming a")
            << QStringList{"INSERT INTO rounds (store, phone, left_at, back_at, day, name, finished, distance_m,"
                           " top_kmh, farthest_m, farthest_x, farthest_y, stops)"
                           " VALUES ('a', '01099990000', 1, 2, '2024-05-01', 'b', 1, 0, 0, 0, 0, 0, '[]')"}
            << rls;
        QTest::newRow("mark claiming a")
            << QStringList{"INSERT INTO event_handled (store, t, kind, phone, by_login, by_host, at)"
                           " VALUES ('a', " + QString::number(kT0) + ", 'link', '" + kKim + "', 'b', 'pc', 1)"}
            << rls;
        QTest::newRow("position of a's member")
            << QStringList{"INSERT INTO positions (member, t, x, y, lon, lat) VALUES (" + id + ", 1, 1, 1, 1, 1)"} << rls;
        QTest::newRow("state of a's member")
            << QStringList{"INSERT INTO member_states (member, t, name, connected) VALUES (" + id + ", 1, 'b', 1)"} << rls;
        QTest::newRow("own event moved to a")
            << QStringList{"INSERT INTO events (store, t, kind, phone, name, text) VALUES ('b', 1, 'link', '', '', 'b')",
                           "UPDATE events SET store = 'a' WHERE store = 'b'"}
            << rls;
        QTest::newRow("own member moved to a")
            << QStringList{"INSERT INTO members (store, phone, name) VALUES ('b', '01099990000', 'b')",
                           "UPDATE members SET store = 'a' WHERE store = 'b'"}
            << rls;
        QTest::newRow("a's account taken") << QStringList{"UPDATE ridewatch_stores SET role = 'ridewatch_b'"}
                                           << "permission denied";
        QTest::newRow("account added") << QStringList{"INSERT INTO ridewatch_stores VALUES ('c', 'ridewatch_b')"}
                                       << "permission denied";
        QTest::newRow("a's events rewritten") << QStringList{"UPDATE events SET text = 'b' WHERE store = 'a'"} << "";
        QTest::newRow("a's members renamed") << QStringList{"UPDATE members SET name = 'b'"} << "";
        QTest::newRow("a's positions deleted") << QStringList{"DELETE FROM positions"} << "";
        QTest::newRow("a's states deleted") << QStringList{"DELETE FROM member_states WHERE member = " + id} << "";
        QTest::newRow("a's rounds deleted") << QStringList{"DELETE FROM rounds"} << "";
        QTest::newRow("a's members deleted") << QStringList{"DELETE FROM members"} << "";
    }
    void othersRowsOutOfReach()
    {
        QFETCH(QStringList, statements);
        QFETCH(QString, refusal);
        QString why;
        QString failure;
        int lastTouched = -1;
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
                    lastTouched = q.numRowsAffected();
                }
                db.rollback();
            },
            &why);
        QVERIFY2(opened, qPrintable(why));
        if (refusal.isEmpty()) {
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QCOMPARE(lastTouched, 0);
        } else {
            QVERIFY2(failure.contains(refusal), qPrintable(failure.isEmpty() ? QStringLiteral("not refused") : failure));
        }
        verifyStoreAUntouched();
    }

    void storeTableCannotBeShadowed()
    {
        // A temporary table comes first in a role's own search path; the function's path puts it last.
        QString why;
        QString store;
        qint64 events = -1;
        const bool opened = OfficeTest::WithConnection(
            asB(),
            [&](QSqlDatabase& db) {
                QSqlQuery q(db);
                for (const char* sql : {"CREATE TEMPORARY TABLE ridewatch_stores (store TEXT, role NAME)",
                                        "INSERT INTO ridewatch_stores VALUES ('a', 'ridewatch_b')",
                                        "SET search_path = pg_temp, public"})
                    QVERIFY2(q.exec(QString::fromLatin1(sql)), qPrintable(q.lastError().text()));
                QVERIFY2(q.exec(QStringLiteral("SELECT ridewatch_store(), (SELECT count(*) FROM events)")) && q.next(),
                         qPrintable(q.lastError().text()));
                store = q.value(0).toString();
                events = q.value(1).toLongLong();
            },
            &why);
        QVERIFY2(opened, qPrintable(why));
        QCOMPARE(store, QStringLiteral("b"));
        QCOMPARE(events, 0);
    }

    void exportAsStoreRole_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("phones");
        QTest::addColumn<int>("rows");
        QTest::newRow("store a") << "ridewatch_a" << m_passwordA << QStringList{} << 5;
        QTest::newRow("store a, one member") << "ridewatch_a" << m_passwordA << QStringList{kLee} << 2;
        QTest::newRow("store b") << "ridewatch_b" << m_passwordB << QStringList{} << 0;
        QTest::newRow("store b, a's member") << "ridewatch_b" << m_passwordB << QStringList{kKim} << 0;
    }
    void exportAsStoreRole()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QStringList, phones);
        QFETCH(int, rows);
        QStringList args = QStringList{QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"),
                                       QStringLiteral("--database"), Url(m_server, kDatabase, user)}
                           + kRange;
        for (const QString& phone : phones)
            args << QStringLiteral("--phone") << phone;
        const OfficeTest::ToolResult run = RunHistoryTool(args, password);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(DataLines(run.out), rows);
        if (rows > 0) {
            // A position as stored, read back in the export's local time.
            QVERIFY2(run.out.contains("2024-05-01 14:21:00,01022220000,직원000,310000,510300"), run.out.constData());
            QCOMPARE(run.out.contains(kKim.toUtf8()), phones.isEmpty());
        }
    }

    void reportAsStoreRole_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("seesA");
        QTest::newRow("store a") << "ridewatch_a" << m_passwordA << true;
        QTest::newRow("store b") << "ridewatch_b" << m_passwordB << false;
    }
    void reportAsStoreRole()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, seesA);
        const OfficeTest::ToolResult run =
            RunHistoryTool({QStringLiteral("report"), QStringLiteral("--format"), QStringLiteral("json"),
                            QStringLiteral("--from"), kDay.toString(Qt::ISODate), QStringLiteral("--database"),
                            Url(m_server, kDatabase, user)},
                           password);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(run.out.contains(kKim.toUtf8()), seesA);
        QCOMPARE(run.out.contains(kLee.toUtf8()), seesA);
    }

    void samePhoneInEachStore()
    {
        // Store b's monitor records a member with a's member's phone: a member of b's own.
        QString why;
        HistoryStore store(HistoryPlace::onServer(asB(), QStringLiteral("b")), ThinningRule{0, 0});
        QCOMPARE(store.open(&why), HistoryStore::Opened::Ready);
        HistoryBatch batch;
        batch.reports.push_back(Report(kT0 + 10 * kMinute, kKim, 320000, 520000, true, QStringLiteral("박영수")));
        batch.reports.push_back(Report(kT0 + 11 * kMinute, kKim, 320500, 520000, true, QStringLiteral("박영수")));
        batch.events.push_back(Event(kT0 + 10 * kMinute, kKim, QStringLiteral("b: connected")));
        // Both stores count the member leaving at the same moment: two rounds, one a store.
        batch.rounds.push_back(Round(kKim, kT0, kT0 + 3 * kMinute));
        QVERIFY2(store.write(batch, &why), qPrintable(why));
        store.close();

        const Seen b = Read(asB(), &why);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(b.members, 1);
        QCOMPARE(b.positions, 2);
        QCOMPARE(b.events, 1);
        QCOMPARE(b.rounds, 1);
        const Seen a = Read(asA(), &why);
        QCOMPARE(a.rounds, 1);
        QCOMPARE(a.members, 2);
        QCOMPARE(a.positions, 5);
        QCOMPARE(a.events, 2);
        verifyStoreAUntouched();

        // The office's administrator sees every store.
        const OfficeTest::ToolResult all = RunHistoryTool(
            QStringList{QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"),
                        QStringLiteral("--database"), Url(m_server, kDatabase, m_server.superUser())}
                + kRange,
            m_server.superPassword());
        QVERIFY2(all.exitCode == 0, all.err.constData());
        QCOMPARE(DataLines(all.out), 7);
        QVERIFY(all.out.contains("박영수"));
    }
};

QTEST_GUILESS_MAIN(TestOfficeStores)
#include "tst_office_stores.moc"
