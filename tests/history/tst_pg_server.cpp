// The PostgreSQL server the history tests start themselves: its superuser reached over TCP
// with the run's password only, committed rows kept across a stop and a start on the same
// port, servers side by side apart, and nothing left running once a test is over or died.

#include "tests/support/PgTestServer.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QtTest>

#include <libpq-fe.h>

#include <csignal>
#include <cstdio>

namespace {

// Set in the environment of this test run again as a stand-in for a test that dies.
constexpr const char* kAbandonVariable = "RIDEWATCH_PG_TEST_ABANDON";

// A QPSQL connection of the test's own, removed when it goes.
class Connection {
public:
    // The counter gives each object its own name in Qt's registry of connections, so several can
    // be open side by side. A failed open is only recorded, so callers check isOpen() and report
    // error().
    Connection(const PgTestServer& server, const QString& user, const QString& password,
               const QString& database = QStringLiteral("postgres"))
        : m_name(QStringLiteral("pg-server-test-%1").arg(++s_count))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        db.setHostName(server.host());
        db.setPort(server.port());
        db.setUserName(user);
        db.setPassword(password);
        db.setDatabaseName(database);
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
        // The result and the error text are taken once, at opening: a later query that fails
        // changes neither, so its own lastError() has to be read.
        m_open = db.open();
        m_error = db.lastError().text();
    }
    ~Connection()
    {
        // The handle here is a temporary that ends with the statement, because Qt warns about a
        // connection still in use when removeDatabase runs. For the same reason, queries and
        // handles taken from db() must be gone before this object is, as they are when declared
        // after it in the same scope.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_open; }
    QString error() const { return m_error; }
    // With false, looking a connection up does not open it, so one that failed in the constructor
    // is not quietly tried again.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    // The first value of sql's first row; an invalid QVariant when it fails.
    QVariant scalar(const QString& sql) const
    {
        QSqlQuery query(db());
        // An invalid QVariant reads as 0 or as an empty string, so a failed query cannot match the
        // values the tests expect, such as 1001 or "on".
        return query.exec(sql) && query.next() ? query.value(0) : QVariant();
    }

private:
    static inline int s_count = 0;
    // Only the name is kept: a QSqlDatabase member would still be alive while the destructor's
    // body removes the connection.
    QString m_name;
    bool m_open = false;
    QString m_error;
};

// Tells whether anything accepts TCP connections on this loopback port, not which program it is. A
// refused connection gives false at once; 2000 ms is the longest wait.
bool PortAnswers(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(2000);
}

// The stand-in for a test that dies: starts a server, says where it is, and is killed.
int AbandonServer(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PgTestServer server;
    QString why;
    if (!server.start(&why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    // The parent splits this line at its spaces and wants exactly two parts, the port and then the
    // folder.
    std::printf("%d %s\n", server.port(), qPrintable(server.directory()));
    // SIGKILL ends the process without flushing stdio, and output to a pipe is buffered, so
    // without this the parent would read nothing.
    std::fflush(stdout);
    // The signal cannot be caught, so the destructor of server never runs, which is the case under
    // test.
    std::raise(SIGKILL);
    return 2;
}

}  // namespace

// One server is started in initTestCase and shared by the test functions, which run in the order
// declared. What one of them creates stays there for the next, and the one that stops the server
// has to leave it running again.
class TestPgServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Qt Test runs no test function after initTestCase fails, so a missing driver is reported
        // once, by name, and not as a row of failed connections.
        QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")),
                 "Qt's PostgreSQL driver QPSQL is not available: install libqt6sql6-psql");
        QString why;
        QVERIFY2(m_server.start(&why), qPrintable(why));
    }

    void superuserOverTcp_data()
    {
        QTest::addColumn<bool>("rightPassword");
        QTest::newRow("the run's password") << true;
        QTest::newRow("a wrong password") << false;
    }
    void superuserOverTcp()
    {
        QFETCH(bool, rightPassword);
        const QString password = rightPassword ? m_server.superPassword() : m_server.superPassword() + QLatin1Char('x');
        const Connection c(m_server, m_server.superUser(), password);
        // The wrong password matters as much as the right one: a server set to trust local
        // connections would let both in, and only that row would show it.
        QCOMPARE(c.isOpen(), rightPassword);
        if (rightPassword) {
            QCOMPARE(c.scalar(QStringLiteral("SELECT current_setting('is_superuser')")).toString(), QStringLiteral("on"));
            // The tests of crashes rely on the server flushing what it acknowledges.
            QCOMPARE(c.scalar(QStringLiteral("SHOW fsync")).toString(), QStringLiteral("on"));
            QCOMPARE(c.scalar(QStringLiteral("SHOW listen_addresses")).toString(), QStringLiteral("127.0.0.1"));
        } else {
            // The text must speak of authentication, so that a server that is down or a timeout
            // does not pass for a refused password.
            QVERIFY2(c.error().contains(QLatin1String("authentication")), qPrintable(c.error()));
        }
    }

    void committedRowsSurviveStopAndStart()
    {
        const int port = m_server.port();
        {
            // The inner scope closes this connection before the server is stopped; what is read
            // afterwards comes over a new one.
            const Connection c(m_server, m_server.superUser(), m_server.superPassword());
            QVERIFY2(c.isOpen(), qPrintable(c.error()));
            QSqlQuery query(c.db());
            QVERIFY2(query.exec(QStringLiteral("CREATE TABLE kept (n integer)")), qPrintable(query.lastError().text()));
            // The query runs on the same named connection, so its next INSERT belongs to this
            // transaction: rows 1 to 1000 are committed together, and 1001 alone after them.
            QVERIFY(c.db().transaction());
            QVERIFY(query.exec(QStringLiteral("INSERT INTO kept SELECT generate_series(1, 1000)")));
            QVERIFY(c.db().commit());
            QVERIFY(query.exec(QStringLiteral("INSERT INTO kept VALUES (1001)")));  // its own commit
        }
        QString why;
        QVERIFY2(m_server.stop(&why), qPrintable(why));
        // Checked without waiting: stop() may return only once the port has gone quiet.
        QVERIFY(!PortAnswers(port));
        QVERIFY2(m_server.start(&why), qPrintable(why));
        QCOMPARE(m_server.port(), port);
        const Connection c(m_server, m_server.superUser(), m_server.superPassword());
        QVERIFY2(c.isOpen(), qPrintable(c.error()));
        // 1000 rows from the transaction and 1 from the single INSERT make 1001; the maximum below
        // shows that the last row committed is among them.
        QCOMPARE(c.scalar(QStringLiteral("SELECT count(*) FROM kept")).toInt(), 1001);
        QCOMPARE(c.scalar(QStringLiteral("SELECT max(n) FROM kept")).toInt(), 1001);
    }

    void createDatabase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("made");
        QTest::newRow("plain") << QStringLiteral("history_test") << true;
        QTest::newRow("leading underscore") << QStringLiteral("_h2") << true;
        QTest::newRow("upper case") << QStringLiteral("History") << false;
        QTest::newRow("leading digit") << QStringLiteral("1history") << false;
        QTest::newRow("statement") << QStringLiteral("x; DROP DATABASE postgres") << false;
        QTest::newRow("quote") << QStringLiteral("x\"y") << false;
        QTest::newRow("empty") << QString() << false;
        // PostgreSQL by default cuts identifiers to 63 bytes, so 64 letters is the shortest name
        // that would come out as a different one.
        QTest::newRow("longer than postgres keeps") << QString(64, QLatin1Char('a')) << false;
    }
    void createDatabase()
    {
        QFETCH(QString, name);
        QFETCH(bool, made);
        QString why;
        QCOMPARE(m_server.createDatabase(name, &why), made);
        if (!made) {
            QVERIFY(!why.isEmpty());
            return;
        }
        // Connecting to the new database by name and asking for its name back shows that it was
        // made exactly as spelled.
        const Connection c(m_server, m_server.superUser(), m_server.superPassword(), name);
        QVERIFY2(c.isOpen(), qPrintable(c.error()));
        QCOMPARE(c.scalar(QStringLiteral("SELECT current_database()")).toString(), name);
    }

    // The key=value text goes to libpq as it is, so a password with quotes, a backslash and
    // spaces must come through whole.
    void connectionStringReachesLibpq()
    {
        const QString role = QStringLiteral("quoting_%1").arg(QRandomGenerator::global()->bounded(1000000));
        const QString password = QStringLiteral("it's a \\ = ") + QString::number(QRandomGenerator::global()->generate64());
        {
            const Connection c(m_server, m_server.superUser(), m_server.superPassword());
            QVERIFY2(c.isOpen(), qPrintable(c.error()));
            // CREATE ROLE takes no bound parameters, so the driver quotes the password as an SQL
            // literal through this field, and the role as an identifier. The two-argument arg()
            // fills both places in one pass, so inserted text is not searched for further markers.
            QSqlField value(QStringLiteral("password"), QMetaType(QMetaType::QString));
            value.setValue(password);
            QSqlQuery query(c.db());
            QVERIFY2(query.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2")
                                    .arg(c.db().driver()->escapeIdentifier(role, QSqlDriver::TableName),
                                         c.db().driver()->formatValue(value))),
                     qPrintable(query.lastError().text()));
        }
        for (const QString& text : {m_server.connectionString(),
                                    m_server.connectionString(QStringLiteral("postgres"), role, password)}) {
            // PQconnectdb waits for the outcome and hands back an object even when connecting
            // failed, so PQfinish is due either way. It comes before the check because QVERIFY2
            // returns on failure, and after the error text is copied because it frees that text.
            PGconn* conn = PQconnectdb(text.toUtf8().constData());
            const bool ok = PQstatus(conn) == CONNECTION_OK;
            const QString error = QString::fromUtf8(PQerrorMessage(conn));
            PQfinish(conn);
            QVERIFY2(ok, qPrintable(error));
        }
    }

    void serversSideBySideAndGoneAfter()
    {
        QString dirA;
        int portA = 0;
        {
            PgTestServer a;
            PgTestServer b;
            QString why;
            QVERIFY2(a.start(&why), qPrintable(why));
            QVERIFY2(b.start(&why), qPrintable(why));
            QVERIFY(a.port() != b.port());
            QVERIFY(a.directory() != b.directory());
            QVERIFY(a.superPassword() != b.superPassword());
            for (const PgTestServer* s : {&a, &b}) {
                const Connection c(*s, s->superUser(), s->superPassword());
                QVERIFY2(c.isOpen(), qPrintable(c.error()));
            }
            // Copied out while the server is alive, for the checks after the scope has destroyed
            // both servers.
            dirA = a.directory();
            portA = a.port();
        }
        // No waiting here, unlike after a killed test: the destructor must have finished the
        // clean-up when it returns.
        QVERIFY(!QDir(dirA).exists());
        QVERIFY(!PortAnswers(portA));
    }

    // A test killed outright runs no destructor: its server must still not outlive it.
    void serverOfAKilledTestIsStopped()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child is this same program; the variable alone sends its main() to AbandonServer, so
        // it needs no arguments.
        environment.insert(QLatin1String(kAbandonVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(90000));
        // Qt reports death by a signal as CrashExit, so a child that returned 1 because its server
        // did not start fails here.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QStringList said = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
        QVERIFY2(said.size() == 2, qPrintable(QString::fromLocal8Bit(child.readAllStandardError())));
        const int port = said[0].toInt();
        const QString folder = said[1];
        // toInt() gives 0 for text that is not a number, so this also catches a garbled first
        // word.
        QVERIFY(port > 0);
        // Nobody is left to wait for the server's end, so the folder and then the port are polled,
        // for up to 30 seconds each.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(folder).exists(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!PortAnswers(port), 30000);
    }

private:
    PgTestServer m_server;
};

int main(int argc, char** argv)
{
    // Must come before the tests run: otherwise the child would run them too and start a child of
    // its own, and so on.
    if (qEnvironmentVariableIsSet(kAbandonVariable))
        return AbandonServer(argc, argv);
    QCoreApplication app(argc, argv);
    TestPgServer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pg_server.moc"
