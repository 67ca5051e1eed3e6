// A store's password goes to no server that has not shown who it is: a connection string
// naming a server elsewhere without sslmode=verify-full is refused, judged as libpq reads it
// (the string, its service, the environment); and against a fake server that asks for the
// password in the clear, on an address of the test's own network namespace, the commands send
// nothing, with and without TLS asked for.

#include "history/office/HistoryServer.h"
#include "tests/history/OfficeTestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sched.h>

namespace {

// Written once in main() before the tests; empty means that the private network is in place.
QByteArray g_isolationError;
const QString kElsewhere = QStringLiteral("10.77.0.1");

// Before any thread starts: a network namespace of the test's own, with an address that is
// not this computer's loopback and exists only inside it.
QByteArray EnterPrivateNetwork()
{
    // Only the calling thread moves to the new namespace, while threads and processes it starts
    // later inherit it; hence the call before any other thread exists. It needs privileges, and a
    // refusal comes back as text.
    if (::unshare(CLONE_NEWNET) != 0)
        return QByteArray("no private network namespace: ") + std::strerror(errno);
    // A new namespace starts with its loopback interface down, so that is brought up before the
    // address is added. The /32 covers this one address and nothing around it.
    for (const QStringList& args : {QStringList{"link", "set", "lo", "up"},
                                    QStringList{"addr", "add", kElsewhere + QStringLiteral("/32"), "dev", "lo"}}) {
        QProcess ip;
        ip.start(QStringLiteral("ip"), args);
        // waitForFinished is also false when ip could not be started, so a missing tool counts as
        // a failure too.
        if (!ip.waitForFinished(5000) || ip.exitCode() != 0)
            return "ip " + args.join(u' ').toUtf8() + " failed: " + ip.readAllStandardError();
    }
    return {};
}

// Speaks just enough of PostgreSQL's protocol to ask for a password in the clear, and
// answers "no" to TLS; keeps what it was sent.
class FakeServer : public QTcpServer {
public:
    FakeServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket* peer = nextPendingConnection()) {
                ++connections;
                connect(peer, &QTcpSocket::readyRead, peer, [this, peer] { answer(peer); });
            }
        });
    }
    int connections = 0;
    QByteArray received;
    bool sawPassword = false;

private:
    // TCP may split or join messages, so bytes gather in a buffer for each peer, and the loop
    // takes out whole messages until the rest is incomplete.
    void answer(QTcpSocket* peer)
    {
        QByteArray& buffer = m_buffers[peer];
        buffer += peer->readAll();
        // Adds the whole buffer, with any unfinished rest from earlier reads. Bytes can therefore
        // appear twice, but a message that came in pieces still stands in received in one piece.
        received += buffer;
        for (;;) {
            const bool started = m_started.value(peer);
            // The first messages of a connection begin directly with a 4-byte length; after the
            // start-up message a type byte comes before it, so 5 bytes are needed to know the
            // size.
            const int head = started ? 5 : 4;
            if (buffer.size() < head)
                return;
            const int at = started ? 1 : 0;
            // The length is big-endian and counts its own 4 bytes but not the type byte, so a
            // message takes at + length bytes: with a length of 8, that is 8 before the start-up
            // and 9 after it.
            const quint32 length = (quint8(buffer[at]) << 24) | (quint8(buffer[at + 1]) << 16)
                                   | (quint8(buffer[at + 2]) << 8) | quint8(buffer[at + 3]);
            if (buffer.size() < qsizetype(at + length))
                return;
            const QByteArray message = buffer.left(at + length);
            buffer.remove(0, at + length);
            if (!started && length == 8 && message.mid(4, 4) == QByteArray::fromHex("04d2162f")) {
                // The peer stays not started, since a client that accepts the refusal goes on with
                // its start-up message on the same connection.
                peer->write("N");  // no TLS here
            } else if (!started) {
                m_started[peer] = true;
                peer->write(QByteArray::fromHex("520000000800000003"));  // AuthenticationCleartextPassword
            } else if (message.startsWith('p')) {
                // Set by the type byte alone, so a password message counts whatever it holds. No
                // reply follows.
                sawPassword = true;
            }
        }
    }
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QHash<QTcpSocket*, bool> m_started;
};

}  // namespace

class TestServerTrust : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row too, and a failure here skips the row, so no test touches the
    // computer's real network.
    void init() { QVERIFY2(g_isolationError.isEmpty(), g_isolationError.constData()); }

    void judged_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("service");  // the service file's text, when not empty
        QTest::addColumn<QString>("environment");  // NAME=value, when not empty
        QTest::addColumn<bool>("refused");
        // Without a host libpq uses its local socket, provided neither a service nor the
        // environment names one.
        QTest::newRow("the socket") << "dbname=ridewatch_a" << "" << "" << false;
        QTest::newRow("localhost") << "host=localhost dbname=ridewatch_a" << "" << "" << false;
        QTest::newRow("loopback address") << "host=127.0.0.1 port=5432" << "" << "" << false;
        QTest::newRow("loopback of IPv6") << "host=::1" << "" << "" << false;
        // libpq takes a host that begins with a slash for the folder of a socket.
        QTest::newRow("socket folder") << "host=/var/run/postgresql" << "" << "" << false;
        QTest::newRow("elsewhere") << "host=office-db dbname=ridewatch_a" << "" << "" << true;
        QTest::newRow("elsewhere, TLS unchecked") << "host=office-db sslmode=require" << "" << "" << true;
        // verify-ca checks who signed the certificate but not that it belongs to the host named,
        // so it is refused like no check at all.
        QTest::newRow("elsewhere, the root only") << "host=office-db sslmode=verify-ca" << "" << "" << true;
        QTest::newRow("elsewhere, verified") << "host=office-db sslmode=verify-full" << "" << "" << false;
        QTest::newRow("URI, verified") << "postgresql://ridewatch_a@office-db/ridewatch_a?sslmode=verify-full" << ""
                                       << "" << false;
        QTest::newRow("URI, unverified") << "postgresql://ridewatch_a@office-db/ridewatch_a" << "" << "" << true;
        // libpq tries the hosts of a list in turn, so a single one elsewhere is enough for a
        // refusal.
        QTest::newRow("one of two elsewhere") << "host=localhost,office-db" << "" << "" << true;
        // libpq connects to hostaddr when it is given and host is then only a name, so localhost
        // must not hide the address.
        QTest::newRow("an address elsewhere") << "host=localhost hostaddr=192.0.2.10" << "" << "" << true;
        QTest::newRow("service elsewhere") << "service=ridewatch" << "[ridewatch]\nhost=office-db\ndbname=x\n" << ""
                                           << true;
        // The section before it sets sslmode=disable; reading the wrong section, or mixing the
        // two, would change the verdict.
        QTest::newRow("service, verified") << "service=ridewatch"
                                           << "[other]\nsslmode=disable\n[ridewatch]\nhost=office-db\nsslmode=verify-full\n"
                                           << "" << false;
        // Settings in the string win over those of the service, so prefer replaces the verify-full
        // in the file.
        QTest::newRow("the string over its service") << "service=ridewatch sslmode=prefer"
                                                     << "[ridewatch]\nhost=office-db\nsslmode=verify-full\n" << "" << true;
        QTest::newRow("environment elsewhere") << "dbname=x" << "" << "PGHOST=office-db" << true;
        QTest::newRow("environment, verified") << "host=office-db" << "" << "PGSSLMODE=verify-full" << false;
    }
    void judged()
    {
        QFETCH(QString, database);
        QFETCH(QString, service);
        QFETCH(QString, environment);
        QFETCH(bool, refused);
        QTemporaryDir folder;
        const QByteArray serviceFile = folder.filePath(QStringLiteral("pg_service.conf")).toUtf8();
        if (!service.isEmpty()) {
            // The file object ends with this block, which closes and flushes it before
            // problemWith() looks at the service.
            QFile file(QString::fromUtf8(serviceFile));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(service.toUtf8());
        }
        // Both variables are set even when no file was written, so that a service file of the
        // computer's own does not affect the result.
        qputenv("PGSERVICEFILE", serviceFile);
        qputenv("PGSYSCONFDIR", folder.path().toUtf8());
        // Splits at the first equals sign: "PGHOST=office-db" gives PGHOST and office-db, and a
        // value could hold further equals signs.
        const QByteArray name = environment.section(u'=', 0, 0).toUtf8();
        if (!name.isEmpty())
            qputenv(name.constData(), environment.section(u'=', 1).toUtf8());
        const QString problem = HistoryServer::problemWith(database, QStringLiteral("history_database"));
        // Unset before the comparisons, which return on failure and would leave the variable to
        // the rows that follow.
        if (!name.isEmpty())
            qunsetenv(name.constData());
        QCOMPARE(!problem.isEmpty(), refused);
        if (refused) {
            QVERIFY2(problem.startsWith(QLatin1String("history_database names a server that is not this computer")),
                     qPrintable(problem));
            QVERIFY(problem.contains(QLatin1String("sslmode=verify-full")));
        }
    }

    // The commands against a server elsewhere that asks for the password in the clear.
    void noPasswordToAStranger_data()
    {
        QTest::addColumn<QString>("tls");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        // Status 2 goes with a string refused before any connection, status 1 with one that is
        // accepted but fails once the server declines TLS.
        QTest::newRow("no TLS asked for") << "" << 2 << "without sslmode=verify-full";
        QTest::newRow("TLS not checked") << " sslmode=require" << 2 << "without sslmode=verify-full";
        QTest::newRow("TLS checked") << " sslmode=verify-full" << 1 << "SSL";
    }
    void noPasswordToAStranger()
    {
        QFETCH(QString, tls);
        QFETCH(int, status);
        QFETCH(QString, said);
        FakeServer fake;
        // No port is given, so the system picks a free one, which the connection string takes from
        // serverPort().
        QVERIFY(fake.listen(QHostAddress(kElsewhere)));
        QTemporaryDir home;
        // A root certificate to check against: verify-full fails on the server's "no TLS",
        // not for the want of one.
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".postgresql")));
        QFile::copy(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"), home.filePath(QStringLiteral(".postgresql/root.crt")));
        // Set before systemEnvironment() is read below, so the tool inherits this home and finds
        // the root certificate there.
        qputenv("HOME", home.path().toUtf8());
        const QString database =
            QStringLiteral("host=%1 port=%2 dbname=ridewatch_a user=ridewatch_a connect_timeout=5").arg(kElsewhere).arg(fake.serverPort()) + tls;
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // libpq takes the password from here when the string has none, so the tool really has one
        // it could send.
        environment.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("the-secret"));
        tool.setProcessEnvironment(environment);
        tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/ridewatch-history"),
                   {QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("--from"),
                    QStringLiteral("2024-05-01 14:00"), QStringLiteral("--to"), QStringLiteral("2024-05-01 15:00"),
                    QStringLiteral("--database"), database});
        QVERIFY(tool.waitForStarted());
        // The fake server answers from this thread's event loop, which this macro keeps turning; a
        // blocking waitForFinished() would leave the tool without answers.
        QTRY_VERIFY_WITH_TIMEOUT(tool.state() == QProcess::NotRunning, 20000);
        const QByteArray err = tool.readAllStandardError();
        QCOMPARE(tool.exitCode(), status);
        QVERIFY2(err.contains(said.toUtf8()), err.constData());
        QCOMPARE(err.count('\n'), 1);
        QVERIFY(!fake.sawPassword);
        // Looks for the secret anywhere in the bytes received, in case it came in something other
        // than a password message.
        QVERIFY(!fake.received.contains("the-secret"));
        // Checks both ways: with status 1 the tool must have reached the server, so its silence
        // means something, and with status 2 it must not have connected at all.
        QCOMPARE(fake.connections > 0, status == 1);
    }
};

int main(int argc, char** argv)
{
    // A failure does not end the program here; init() reports it for the tests. Running ip works
    // before the application object exists because waitForFinished needs no event loop.
    g_isolationError = EnterPrivateNetwork();
    QCoreApplication app(argc, argv);
    TestServerTrust test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_server_trust.moc"
