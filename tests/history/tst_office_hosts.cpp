// An office database named by a list of servers (a primary and its standby, as pg_auto_failover
// prints the formation's URI): host and port lists are handed to libpq whole, against a real
// server that is the list's second entry while the first refuses; the writer's connections go
// to the server that takes writes, the reads to a standby when one answers and to the primary
// otherwise.

#include "history/office/HistoryServer.h"
#include "tests/common/ClosedPort.h"
#include "tests/history/OfficeTestSupport.h"

#include <QtTest>

#include <libpq-fe.h>

class TestOfficeHosts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString why;
        QVERIFY2(m_server.start(&why), qPrintable(why));
        QVERIFY2(m_closed.port() > 0, "no loopback port to refuse connections on");
    }

    void listsReachTheServerThatAnswers_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<bool>("reads");
        const QString p = QString::number(m_server.port());
        const QString c = QString::number(m_closed.port());
        // pg_autoctl show uri's form, the formation's two nodes, the dead one first.
        const QString uri = QStringLiteral("postgresql://127.0.0.1:%1,127.0.0.1:%2/postgres?target_session_attrs=read-write"
                                           "&sslmode=prefer&user=postgres").arg(c, p);
        const QString keyValue = QStringLiteral("host=127.0.0.1,localhost port=%1,%2 dbname=postgres user=postgres").arg(c, p);
        QTest::newRow("uri with host and port lists, writes") << uri << false;
        QTest::newRow("uri with host and port lists, reads") << uri << true;
        QTest::newRow("key=value lists, writes") << keyValue << false;
        // No standby answers: the read falls back to the primary.
        QTest::newRow("key=value lists, reads") << keyValue << true;
        QTest::newRow("one server, reads") << OfficeTest::Url(m_server, QStringLiteral("postgres"), QStringLiteral("postgres"))
                                           << true;
    }
    void listsReachTheServerThatAnswers()
    {
        QFETCH(QString, database);
        QFETCH(bool, reads);
        QCOMPARE(HistoryServer::problemWith(database, QStringLiteral("history_database")), QString());
        const QString name = QStringLiteral("hosts-%1").arg(QTest::currentDataTag());
        {
            QSqlDatabase db;
            QString why;
            const bool opened = HistoryServer::open(HistoryPlace::onServer(database, {}), name, &db, &why,
                                                    m_server.superPassword(),
                                                    reads ? HistoryServer::Use::Reads : HistoryServer::Use::Writes);
            QVERIFY2(opened, qPrintable(why));
            QSqlQuery q(db);
            QVERIFY2(q.exec(QStringLiteral("SELECT inet_server_port(), pg_is_in_recovery()")) && q.next(),
                     qPrintable(q.lastError().text()));
            QCOMPARE(q.value(0).toInt(), m_server.port());
            QCOMPARE(q.value(1).toBool(), false);
        }
        QSqlDatabase::removeDatabase(name);
    }

    void sessionAttrsOfAList_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("expected");  // target_session_attrs; empty: none
        const QString formation = QStringLiteral("postgresql://db1:5432,db2:5433/ridewatch_s1?target_session_attrs=read-write");
        QTest::newRow("formation, writes") << formation << false << QStringLiteral("read-write");
        QTest::newRow("formation, reads") << formation << true << QStringLiteral("prefer-standby");
        QTest::newRow("list without attrs, writes") << QStringLiteral("host=db1,db2 dbname=s1") << false << QStringLiteral("read-write");
        QTest::newRow("list without attrs, reads") << QStringLiteral("host=db1,db2 dbname=s1") << true
                                                   << QStringLiteral("prefer-standby");
        // The office's own choice for writes is kept.
        QTest::newRow("list asking for the primary, writes") << QStringLiteral("host=db1,db2 target_session_attrs=primary") << false
                                                             << QStringLiteral("primary");
        QTest::newRow("one server, writes") << QStringLiteral("host=db1 dbname=s1") << false << QString();
        QTest::newRow("one server, reads") << QStringLiteral("postgresql://db1/s1") << true << QString();
    }
    void sessionAttrsOfAList()
    {
        QFETCH(QString, database);
        QFETCH(bool, reads);
        QFETCH(QString, expected);
        char* message = nullptr;
        PQconninfoOption* options = PQconninfoParse(database.toUtf8().constData(), &message);
        QVERIFY(options);
        QList<std::pair<QString, QString>> values;
        for (PQconninfoOption* o = options; o->keyword; ++o)
            if (o->val && *o->val)
                values.append({QString::fromUtf8(o->keyword), QString::fromUtf8(o->val)});
        PQconninfoFree(options);
        HistoryServer::withSessionAttrs(&values, reads ? HistoryServer::Use::Reads : HistoryServer::Use::Writes);
        QString attrs;
        for (const auto& [key, value] : values)
            if (key == QLatin1String("target_session_attrs"))
                attrs = value;
        QCOMPARE(attrs, expected);
    }

private:
    PgTestServer m_server;
    ClosedPort m_closed;
};

QTEST_GUILESS_MAIN(TestOfficeHosts)
#include "tst_office_hosts.moc"
