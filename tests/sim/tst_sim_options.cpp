// Where the simulator may listen: a loopback address unless --allow-remote says otherwise;
// another address is refused before anything listens, with the reason and status 2.

#include "SimProcess.h"

#include <QProcess>
#include <QTcpSocket>
#include <QTest>

class TestSimOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listenAddress_data();
    void listenAddress();
};

void TestSimOptions::listenAddress_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("reachAt");  // empty: refused

    QTest::newRow("default") << QStringList{} << "127.0.0.1";
    QTest::newRow("127.0.0.1") << QStringList{"--bind", "127.0.0.1"} << "127.0.0.1";
    QTest::newRow("all of 127/8 is loopback") << QStringList{"--bind", "127.0.0.2"} << "127.0.0.2";
    QTest::newRow("any IPv4") << QStringList{"--bind", "0.0.0.0"} << "";
    QTest::newRow("any IPv6") << QStringList{"--bind", "::"} << "";
    // An address reserved for documentation, so no computer here has it. The test wants the
    // message about loopback, not a failed attempt to listen.
    QTest::newRow("another computer's address") << QStringList{"--bind", "192.0.2.1"} << "";
    QTest::newRow("any IPv4, allowed") << QStringList{"--bind", "0.0.0.0", "--allow-remote"} << "127.0.0.1";
}

void TestSimOptions::listenAddress()
{
    QFETCH(QStringList, options);
    QFETCH(QString, reachAt);

    // A reachable row goes through SimProcess, whose start() succeeds only after the ready line. A
    // refused simulator never prints that line, so those rows run the program directly and look at
    // how it ends.
    if (!reachAt.isEmpty()) {
        SimProcess sim;
        QVERIFY(sim.start(options));
        QTcpSocket client;
        client.connectToHost(reachAt, quint16(sim.dispatchPort()));
        QVERIFY(client.waitForConnected(10000));
        return;
    }

    QProcess sim;
    // Port 0 lets the system pick a free port, so a port in use can't be the reason for the
    // failure.
    sim.start(SimExecutable(), QStringList{"--http-port", "0", "--https-port", "0", "--dispatch-port", "0"} + options);
    QVERIFY(sim.waitForFinished(20000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 2);
    // Together with status 2 this shows that the refusal came before the simulator announced
    // itself.
    QVERIFY(!sim.readAllStandardOutput().contains("ready"));
    const QByteArray said = sim.readAllStandardError();
    QVERIFY2(said.contains("not a loopback address") && said.contains("--allow-remote"), said.constData());
}

QTEST_GUILESS_MAIN(TestSimOptions)
#include "tst_sim_options.moc"
