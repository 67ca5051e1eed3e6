// The recorder's network cut for 60 s, in the test's own network namespaces: the recorder runs
// in one of its own, joined to the test's (where the server listens) by a veth pair whose
// addresses exist only inside them. The other monitor takes over within the takeover and
// writes what it held; the cut-off one, back on the network, writes nothing and follows; no
// member's stored points further apart than the takeover and one report, nothing twice.

#include "history/file/HistoryFile.h"
#include "history/core/HistoryPlace.h"
#include "history/office/HistoryServer.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/PgTestServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sched.h>

namespace {

QByteArray g_isolationError;
const QString kServerSide = QStringLiteral("10.201.0.1");
const QString kRecorderSide = QStringLiteral("10.201.0.2");

bool Ip(const QStringList& args, QString* why, const QString& inNamespaceOf = {})
{
    QProcess ip;
    if (inNamespaceOf.isEmpty())
        ip.start(QStringLiteral("ip"), args);
    else
        ip.start(QStringLiteral("nsenter"), QStringList{"-t", inNamespaceOf, "-n", "ip"} + args);
    if (ip.waitForFinished(5000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0)
        return true;
    *why = QStringLiteral("ip %1: %2").arg(args.join(u' '), QString::fromLocal8Bit(ip.readAllStandardError()));
    return false;
}

// Before any thread starts: the test's own network namespace, its loopback up.
QByteArray EnterPrivateNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return QByteArray("no private network namespace: ") + std::strerror(errno);
    QString why;
    if (!Ip({"link", "set", "lo", "up"}, &why))
        return why.toUtf8();
    return {};
}

bool WaitFor(QProcess& p, QByteArray* seen, const QByteArray& line, int ms)
{
    QElapsedTimer c;
    c.start();
    while (c.elapsed() < ms) {
        if (p.waitForReadyRead(100) || p.bytesAvailable())
            *seen += p.readAll();
        if (seen->contains(line))
            return true;
    }
    return false;
}

}  // namespace

class TestOfficeCut : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY2(g_isolationError.isEmpty(), g_isolationError.constData()); }

    void aRecorderCutOffForAMinuteIsReplaced()
    {
        PgTestServer server;
        server.listenOnTestNetwork(QStringLiteral("10.201.0.0/24"));
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        QVERIFY2(server.createDatabase(QStringLiteral("office"), &why), qPrintable(why));
        const QString db = server.connectionString(QStringLiteral("office"));
        QString overTheLink = db;
        overTheLink.replace(server.host(), kServerSide);
        QVERIFY(overTheLink != db);

        constexpr int kTakeoverMs = 3000;
        const QString child = QCoreApplication::applicationDirPath() + QStringLiteral("/history_test_child");
        QTemporaryDir dir;
        const QString ready = dir.filePath(QStringLiteral("linked"));
        // The recorder waits in a network namespace of its own until the link to it is made.
        QProcess recorder;
        recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        recorder.start(QStringLiteral("unshare"),
                       {"--net", "--", "sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.05; done; shift; exec \"$@\"", "sh",
                        ready, child, "office", overTheLink, "store1", QString::number(kTakeoverMs)});
        QVERIFY(recorder.waitForStarted(5000));
        const QString pid = QString::number(recorder.processId());
        QTest::qWait(200);
        QVERIFY2(Ip({"link", "add", "rwserver", "type", "veth", "peer", "name", "rwpc", "netns", pid}, &why), qPrintable(why));
        QVERIFY2(Ip({"addr", "add", kServerSide + QStringLiteral("/24"), "dev", "rwserver"}, &why), qPrintable(why));
        QVERIFY2(Ip({"link", "set", "rwserver", "up"}, &why), qPrintable(why));
        QVERIFY2(Ip({"addr", "add", kRecorderSide + QStringLiteral("/24"), "dev", "rwpc"}, &why, pid), qPrintable(why));
        QVERIFY2(Ip({"link", "set", "rwpc", "up"}, &why, pid), qPrintable(why));
        QVERIFY2(Ip({"link", "set", "lo", "up"}, &why, pid), qPrintable(why));
        QFile(ready).open(QIODevice::WriteOnly);

        QByteArray saidByRecorder;
        QByteArray saidByOther;
        QVERIFY(WaitFor(recorder, &saidByRecorder, "recording", 15000));
        QProcess other;
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(child, {QStringLiteral("office"), db, QStringLiteral("store1"), QString::number(kTakeoverMs)});
        QVERIFY(other.waitForStarted(5000));
        QVERIFY(WaitFor(other, &saidByOther, "following", 10000));
        QTest::qWait(2000);

        // The cable pulled for a minute.
        QVERIFY2(Ip({"link", "set", "rwserver", "down"}, &why), qPrintable(why));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(WaitFor(other, &saidByOther, "recording", kTakeoverMs + 5000));
        QVERIFY2(clock.elapsed() <= kTakeoverMs + 1500, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(int(qMax<qint64>(0, 60000 - clock.elapsed())));
        QVERIFY2(Ip({"link", "set", "rwserver", "up"}, &why), qPrintable(why));
        saidByRecorder.clear();
        QVERIFY(WaitFor(recorder, &saidByRecorder, "following", 20000));
        QTest::qWait(2000);
        recorder.kill();
        other.kill();
        recorder.waitForFinished(5000);
        other.waitForFinished(5000);

        QList<qint64> numbers;
        {
            const QString name = HistoryFile::uniqueConnectionName("office-cut-read");
            QSqlDatabase conn;
            QVERIFY2(HistoryServer::open(HistoryPlace::onServer(db, {}), name, &conn, &why), qPrintable(why));
            QSqlQuery q(conn);
            QVERIFY(q.exec(QStringLiteral("SELECT x FROM positions ORDER BY t")));
            while (q.next())
                numbers.append(q.value(0).toLongLong());
            q = QSqlQuery();
            conn.close();
            conn = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
        QVERIFY(numbers.size() > 600);
        // Report n is the wall clock's tick of 100 ms: a number twice is a copy, a jump a gap.
        qint64 repeated = -1;
        const qint64 widest = HistoryTest::WidestStep(numbers, &repeated);
        QVERIFY2(repeated < 0, qPrintable(QStringLiteral("report %1 stored twice or out of order").arg(repeated)));
        QVERIFY2(widest * 100 <= kTakeoverMs + 100, qPrintable(QStringLiteral("a gap of %1 ms").arg(widest * 100)));
    }
};

int main(int argc, char** argv)
{
    g_isolationError = EnterPrivateNetwork();
    QCoreApplication app(argc, argv);
    TestOfficeCut test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_office_cut.moc"
