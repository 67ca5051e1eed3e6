// The simulator's dispatch server over a real loopback TCP link: the CONN answer, the
// store and staff lines, the commands on its standard input and a played file.

#include "SimProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// A client of the dispatch link that reads whole lines.
class LineClient {
public:
    bool connectTo(int port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        return m_socket.waitForConnected(5000);
    }
    // Sends the bytes exactly as given, so the caller adds the line feed. The wait pushes them
    // out: QTcpSocket only queues a write, and these tests return to no event loop between steps.
    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.waitForBytesWritten(1000);
    }
    // The next line without its line feed; a null array after the time-out.
    QByteArray readLine(int timeoutMs = 5000)
    {
        // One deadline covers the whole line however many pieces it arrives in: with 5000 ms and a
        // first piece after 3000 ms, 2000 ms are left for the rest.
        QDeadlineTimer deadline(timeoutMs);
        // The buffer is looked at before the socket. One read may bring two lines, such as the
        // CONN answer and ZM0002; the second call must then return at once instead of waiting for
        // bytes that may never come.
        while (!m_buffer.contains('\n')) {
            if (deadline.hasExpired() || !m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                break;
            m_buffer += m_socket.readAll();
        }
        // Also runs after a failed wait, so a line that arrived together with the closing of the
        // link is still found.
        m_buffer += m_socket.readAll();
        const qsizetype end = m_buffer.indexOf('\n');
        // An unfinished line stays in m_buffer, and a later call can complete it. The null array
        // tells a time-out from an empty line, which is empty but not null.
        if (end < 0)
            return QByteArray();
        // Only the line feed is cut off. A CR before it would stay in the result and make an exact
        // comparison fail, so those comparisons also check the line ending.
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        return line;
    }
    // Reads lines until one starts with prefix.
    QByteArray readUntil(const QByteArray& prefix, int timeoutMs = 5000)
    {
        // Lines that don't match are thrown away, so ask for lines in the order they are expected.
        // The deadline spans the whole search: a steady flow of other lines doesn't prolong it.
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const QByteArray line = readLine(int(qMax<qint64>(1, deadline.remainingTime())));
            if (line.startsWith(prefix))
                return line;
        }
        return QByteArray();
    }
    // Everything that arrives until the server closes the link.
    QByteArray readToEnd(int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        // Waits in slices of 100 ms so that the state and the deadline are looked at again in
        // between. What had arrived before the close can still be read from the socket afterwards.
        while (m_socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
            m_socket.waitForReadyRead(100);
        m_buffer += m_socket.readAll();
        // Returns the raw bytes with no splitting into lines, including any that an earlier
        // readLine() left over, and leaves the buffer empty.
        return std::exchange(m_buffer, QByteArray());
    }
    bool waitForClose(int timeoutMs = 5000)
    {
        // Must come first: waitForDisconnected() returns false on a socket that is already
        // unconnected, which would report a finished close as a failure.
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            return true;
        return m_socket.waitForDisconnected(timeoutMs) || m_socket.state() == QAbstractSocket::UnconnectedState;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

// Options for tests that compare lines one by one: without them, random centre requests could
// arrive between two expected lines. With -1 as its port, HTTPS is left out and httpsPort() stays
// 0.
QStringList Quiet()
{
    return {QStringLiteral("--no-random-requests"), QStringLiteral("--https-port"), QStringLiteral("-1")};
}

} // namespace

// Each test function starts a simulator of its own, so accounts of staff, clients and output lines
// don't carry over. Clients are declared after the simulator and therefore go away before it.
class TestSimDispatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void connAnswer_data();
    void connAnswer();
    void overlongLineIsDropped();
    void staffMove();
    void commands();
    void staffCommandRemovesMembers();
    void staffDropOffAndComeBack();
    void playSendsFileBytes();
    void cp949OnTheWire();
    void centreRequestsOnTheirOwn();
    void stopsOnSignal_data();
    void stopsOnSignal();
};

void TestSimDispatch::connAnswer_data()
{
    // Kept as text because it is used twice, as the value of --verdict and as the last field of
    // the answer: "9" gives CONN|abc|1||abc|9.
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("accepted") << "1" << true;
    QTest::newRow("old version") << "0" << false;
    QTest::newRow("not authorised") << "9" << false;
}

void TestSimDispatch::connAnswer()
{
    QFETCH(QString, verdict);
    QFETCH(bool, accepted);

    SimProcess sim;
    QVERIFY(sim.start(Quiet() + QStringList{QStringLiteral("--staff"), QStringLiteral("2"),
                                            QStringLiteral("--verdict"), verdict,
                                            QStringLiteral("--store"), QStringLiteral("300000,550000")}));
    LineClient client;
    QVERIFY(client.connectTo(sim.dispatchPort()));
    QVERIFY(!sim.waitForPrefix(QStringLiteral("client connected ")).isEmpty());
    client.send("CONN|abc|0||abc\n");
    // The answer repeats the request with the third field turned from 0 to 1 and the verdict added
    // at the end. ZM0080 uses the same field in the same way in commands().
    QCOMPARE(client.readLine(), "CONN|abc|1||abc|" + verdict.toUtf8());
    QVERIFY(!sim.waitForPrefix(QStringLiteral("conn abc verdict ") + verdict).isEmpty());

    if (accepted) {
        // The store line comes before the staff lines. Its position differs from the 314885|548917
        // that other tests see without --store, so it can only come from the option.
        QCOMPARE(client.readLine(), QByteArray("ZM0002|abc|0||300000|550000"));
        QVERIFY(client.readLine().startsWith("ZM0001|abc|0||"));
        return;
    }
    // A refused client hears nothing more; its DISCONN ends the link.
    QCOMPARE(client.readLine(700), QByteArray());
    client.send("DISCONN|abc|1||abc\n");
    // The client doesn't close its own socket here, so this succeeds only when the server ends the
    // link.
    QVERIFY(client.waitForClose());
    QVERIFY(!sim.waitForPrefix(QStringLiteral("disconn abc")).isEmpty());
    QVERIFY(!sim.waitForPrefix(QStringLiteral("client disconnected ")).isEmpty());
}

void TestSimDispatch::overlongLineIsDropped()
{
    SimProcess sim;
    QVERIFY(sim.start(Quiet() + QStringList{QStringLiteral("--staff"), QStringLiteral("0")}));
    LineClient client;
    QVERIFY(client.connectTo(sim.dispatchPort()));
    // A line of over a mebibyte is dropped whole, so the server never holds it; the line
    // after it is served.
    client.send("CONN|bad|0||" + QByteArray(1 << 20, 'x') + "\nCONN|abc|0||abc\n");
    // The dropped line has 12 bytes before its 1,048,576 x's. send() may return while part of that
    // is still queued; the wait inside readLine() writes out the rest. The first answer being for
    // abc shows that bad got none.
    QCOMPARE(client.readLine(), QByteArray("CONN|abc|1||abc|1"));
    // Showing that a line is absent costs the full time-out, hence the short one. It is enough,
    // because bad came first on the same link and abc has already been answered.
    QVERIFY(sim.waitForPrefix(QStringLiteral("conn bad"), 300).isEmpty());
}

void TestSimDispatch::staffMove()
{
    SimProcess sim;
    QVERIFY(sim.start(Quiet() + QStringList{QStringLiteral("--staff"), QStringLiteral("10"),
                                            QStringLiteral("--rate"), QStringLiteral("0.3"),
                                            QStringLiteral("--seed"), QStringLiteral("5")}));
    LineClient client;
    QVERIFY(client.connectTo(sim.dispatchPort()));
    client.send("CONN|kim|0||kim\r\n");      // a CR before the line feed is no part of the ID
    QCOMPARE(client.readLine(), QByteArray("CONN|kim|1||kim|1"));
    QCOMPARE(client.readLine(), QByteArray("ZM0002|kim|0||314885|548917"));

    // Members ride the streets or stand at the store, at a customer or idle: within a while
    // some have moved and some have repeated the very same position.
    const QRegularExpression zm0001(QStringLiteral("^ZM0001\\|kim\\|0\\|\\|(010000000(?:0[1-9]|10))\\|(\\S+)\\|(\\d+)\\|(\\d+)\\|1$"));
    QHash<QString, QSet<QString>> positions;   // phone -> the positions seen
    QHash<QString, int> reports;
    QHash<QString, QString> names;
    int moving = 0;
    int standing = 0;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        const QByteArray line = client.readLine(5000);
        QVERIFY(!line.isNull());
        // The pattern takes the ten numbers 01000000001 to 01000000010 and a final state of 1. Any
        // other line, also a member reporting state 0, fails the test.
        const QRegularExpressionMatch match = zm0001.match(QString::fromUtf8(line));
        QVERIFY2(match.hasMatch(), line.constData());
        const qint64 x = match.captured(3).toLongLong();
        const qint64 y = match.captured(4).toLongLong();
        QVERIFY2(std::hypot(double(x - 314885), double(y - 548917)) < 3600.0, line.constData());
        positions[match.captured(1)].insert(match.captured(3) + QLatin1Char(',') + match.captured(4));
        ++reports[match.captured(1)];
        names[match.captured(1)] = match.captured(2);
        // Counted afresh after every line, since a member can change groups. Three different
        // positions make a rider; one position in at least five reports makes a stander. A member
        // with two positions is neither, so a stander that sets off leaves the count.
        moving = standing = 0;
        for (auto it = positions.cbegin(); it != positions.cend(); ++it) {
            moving += it.value().size() >= 3;
            standing += it.value().size() == 1 && reports.value(it.key()) >= 5;
        }
        // Stops as soon as all ten have reported and both groups are large enough. The same
        // conditions are checked again below, so that running out of time names the one that
        // failed.
        if (positions.size() == 10 && moving >= 2 && standing >= 2)
            break;
    }
    QCOMPARE(positions.size(), 10);
    QVERIFY2(moving >= 2, "nobody rides");
    QVERIFY2(standing >= 2, "nobody stands still");
    QCOMPARE(names.value(QStringLiteral("01000000001")), QStringLiteral("김민준"));
    QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), 10);
}

void TestSimDispatch::commands()
{
    SimProcess sim;
    QVERIFY(sim.start(Quiet() + QStringList{QStringLiteral("--staff"), QStringLiteral("0"), QStringLiteral("--verbose")}));
    LineClient first;
    LineClient second;
    QVERIFY(first.connectTo(sim.dispatchPort()));
    QVERIFY(second.connectTo(sim.dispatchPort()));
    first.send("CONN|abc|0||abc\n");
    second.send("CONN|xyz|0||xyz\n");
    QCOMPARE(first.readLine(), QByteArray("CONN|abc|1||abc|1"));
    QCOMPARE(second.readLine(), QByteArray("CONN|xyz|1||xyz|1"));
    QCOMPARE(first.readLine(), QByteArray("ZM0002|abc|0||314885|548917"));
    QCOMPARE(second.readLine(), QByteArray("ZM0002|xyz|0||314885|548917"));
    // The search starts at the first line ever collected, so it doesn't matter that the line was
    // probably printed before this call. The recv and sent lines are the reason for --verbose.
    QVERIFY(!sim.waitForPrefix(QStringLiteral("recv CONN|abc|0||abc")).isEmpty());
    QVERIFY(!sim.waitForPrefix(QStringLiteral("sent ZM0002|xyz|0||314885|548917")).isEmpty());

    // send: the rest of the line, as typed, to every client.
    sim.command(QStringLiteral("send ZM0085|s|0||314885|548917|이 고객|2층  "));
    // The two trailing spaces must survive, and the ID field stays s for both clients, whereas
    // zm0080 below fills in each client's own ID.
    QCOMPARE(first.readLine(), QStringLiteral("ZM0085|s|0||314885|548917|이 고객|2층  ").toUtf8());
    QCOMPARE(second.readLine(), QStringLiteral("ZM0085|s|0||314885|548917|이 고객|2층  ").toUtf8());

    // zm0080: a centre request with each client's own ID; its answer is printed.
    sim.command(QStringLiteral("zm0080"));
    QCOMPARE(first.readLine(), QByteArray("ZM0080|abc|0||1"));
    QCOMPARE(second.readLine(), QByteArray("ZM0080|xyz|0||1"));
    first.send("ZM0080|abc|1||314885|548917\n");
    QVERIFY(!sim.waitForPrefix(QStringLiteral("answer ZM0080 id=abc x=314885 y=548917")).isEmpty());
    QVERIFY(!sim.waitForPrefix(QStringLiteral("recv ZM0080|abc|1||314885|548917")).isEmpty());

    // A bad command is reported and changes nothing.
    sim.command(QStringLiteral("staff many"));
    QVERIFY(!sim.waitForPrefix(QStringLiteral("error: staff")).isEmpty());

    // drop: every client's link is closed.
    sim.command(QStringLiteral("drop"));
    QVERIFY(first.waitForClose());
    QVERIFY(second.waitForClose());

    // A new connection after the drop is served again.
    LineClient again;
    QVERIFY(again.connectTo(sim.dispatchPort()));
    again.send("CONN|abc|0||abc\n");
    QCOMPARE(again.readLine(), QByteArray("CONN|abc|1||abc|1"));

    sim.command(QStringLiteral("quit"));
    QVERIFY(sim.process().waitForFinished(5000));
    // Checked before the exit code, which means something only after a normal exit.
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
}

void TestSimDispatch::staffCommandRemovesMembers()
{
    SimProcess sim;
    QVERIFY(sim.start(Quiet() + QStringList{QStringLiteral("--staff"), QStringLiteral("2"),
                                            QStringLiteral("--rate"), QStringLiteral("0.2")}));
    LineClient client;
    QVERIFY(client.connectTo(sim.dispatchPort()));
    client.send("CONN|abc|0||abc\n");
    // Member 2 must have been on the link before the command, or its leaving would prove nothing.
    QVERIFY(!client.readUntil("ZM0001|abc|0||01000000002|").isNull());

    // Fewer members: the ones that leave go off the link with state 0.
    sim.command(QStringLiteral("staff 1"));
    QVERIFY(!sim.waitForPrefix(QStringLiteral("staff 1")).isEmpty());
    // A leaving report looks like any other up to its last field, which turns from 1 to 0.
    const QByteArray gone = client.readUntil("ZM0001|abc|0||01000000002|");
    QVERIFY2(gone.endsWith("|0"), gone.constData());
    // More members: a new one starts reporting.
    sim.command(QStringLiteral("staff 3"));
    // The simulator started with two members, so number 01000000003 can only belong to one that
    // this command added.
    QVERIFY(!client.readUntil("ZM0001|abc|0||01000000003|").isNull());
}

void TestSimDispatch::staffDropOffAndComeBack()
{
    SimProcess sim;
    QVERIFY(sim.start(Quiet() + QStringList{QStringLiteral("--staff"), QStringLiteral("2"),
                                            QStringLiteral("--rate"), QStringLiteral("0.1"),
                                            QStringLiteral("--away-every"), QStringLiteral("0.4")}));
    LineClient client;
    QVERIFY(client.connectTo(sim.dispatchPort()));
    client.send("CONN|abc|0||abc\n");
    QCOMPARE(client.readLine(), QByteArray("CONN|abc|1||abc|1"));

    // Unlike the pattern in staffMove(), this one takes both states and captures the number and
    // the state. Lines of other kinds, and the null line after a time-out, don't match and are
    // skipped.
    const QRegularExpression zm0001(QStringLiteral("^ZM0001\\|abc\\|0\\|\\|(\\d+)\\|[^|]+\\|\\d+\\|\\d+\\|([01])$"));
    QString away;
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        const QByteArray line = client.readLine(1000);
        const QRegularExpressionMatch match = zm0001.match(QString::fromUtf8(line));
        if (!match.hasMatch())
            continue;
        // Follows the first member seen with state 0 and ignores the others. If 01000000002
        // reports 0, a report of 01000000001 is passed over, and the next one of 01000000002 must
        // carry 1.
        if (away.isEmpty() && match.captured(2) == QLatin1String("0")) {
            away = match.captured(1);
        } else if (!away.isEmpty() && match.captured(1) == away) {
            // The next report of the member who dropped off is its return.
            QCOMPARE(match.captured(2), QStringLiteral("1"));
            return;
        }
    }
    QFAIL(away.isEmpty() ? "nobody dropped off" : "the member who dropped off never came back");
}

void TestSimDispatch::playSendsFileBytes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Odd input on purpose: CP949 bytes in a UTF-8 link, a CR LF, an empty line, no final LF.
    const QByteArray bytes = "ZM0001|p|0||01000000001|\xb1\xe8|314885|548917|1\n"
                             "ZM0002|p|0||314885|548917\r\n"
                             "\n"
                             "ZM0085|p|0||314885|548917|\xea\xb3\xa0\xea\xb0\x9d|";
    // Closed before the simulator starts, because QFile buffers writes and the bytes must be in
    // the file when it is read.
    QFile file(dir.filePath(QStringLiteral("lines.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    SimProcess sim;
    QVERIFY(sim.start(Quiet() + QStringList{QStringLiteral("--staff"), QStringLiteral("0"),
                                            QStringLiteral("--play"), file.fileName()}));
    // Two clients one after the other: the file has to be played from its start for the second one
    // too.
    for (const QByteArray& id : {QByteArray("one"), QByteArray("two")}) {
        LineClient client;
        QVERIFY(client.connectTo(sim.dispatchPort()));
        client.send("CONN|" + id + "|0||" + id + "\n");
        QCOMPARE(client.readLine(), "CONN|" + id + "|1||" + id + "|1");
        QCOMPARE(client.readLine(), "ZM0002|" + id + "|0||314885|548917");
        // The file's last line has no line feed, so readLine() could never return it. Closing the
        // link gives readToEnd() an end, and what was played must still arrive before it.
        sim.command(QStringLiteral("drop"));
        // The CONN answer and ZM0002 are already consumed, so the rest must equal the file byte
        // for byte. The p in its ID fields is not replaced by the client's ID.
        QCOMPARE(client.readToEnd(), bytes);
    }
}

void TestSimDispatch::cp949OnTheWire()
{
    SimProcess sim;
    QVERIFY(sim.start(Quiet() + QStringList{QStringLiteral("--staff"), QStringLiteral("1"),
                                            QStringLiteral("--encoding"), QStringLiteral("cp949")}));
    LineClient client;
    QVERIFY(client.connectTo(sim.dispatchPort()));
    // Qt itself brings only the Unicode encodings and Latin-1; this name needs a Qt built with
    // ICU.
    QStringEncoder toCp949("windows-949");
    client.send(toCp949.encode(QStringLiteral("CONN|김|0||김\n")));
    QStringDecoder fromCp949("windows-949");
    QCOMPARE(fromCp949.decode(client.readLine()), QStringLiteral("CONN|김|1||김|1"));
    // The ID travelled as the two bytes B1 E8 and must show up as 김 here, so the server decoded it
    // rather than passing it through.
    QVERIFY(!sim.waitForPrefix(QStringLiteral("conn 김 verdict 1")).isEmpty());
    const QByteArray staff = client.readUntil(toCp949.encode(QStringLiteral("ZM0001|김|0||01000000001|김민준|")));
    QVERIFY(!staff.isNull());
    // The Windows code page: Hangul beyond the older Korean set, and a backslash, as such.
    sim.command(QStringLiteral("send ZM0085|김|0||1|2|똠\\"));
    // The expected bytes are written out instead of taken from toCp949, so the check doesn't
    // depend on the same kind of encoder. The second byte of 똠, 63, is also the letter c, and the
    // backslash stays the single byte 5C.
    QCOMPARE(client.readUntil("ZM0085|"), QByteArray("ZM0085|\xb1\xe8|0||1|2|\x8c\x63\\"));
}

void TestSimDispatch::centreRequestsOnTheirOwn()
{
    // Quiet() can't be used here, since it turns off the very requests this test waits for.
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--https-port"), QStringLiteral("-1"), QStringLiteral("--staff"), QStringLiteral("2"),
                       QStringLiteral("--center-every"), QStringLiteral("0.2"),
                       QStringLiteral("--marker-every"), QStringLiteral("0.2"),
                       QStringLiteral("--focus-every"), QStringLiteral("0.2"),
                       QStringLiteral("--away-every"), QStringLiteral("0")}));
    LineClient client;
    QVERIFY(client.connectTo(sim.dispatchPort()));
    client.send("CONN|abc|0||abc\n");
    // Reading until one kind discards the other two, which does no harm: all three are repeated at
    // short intervals.
    QCOMPARE(client.readUntil("ZM0080|"), QByteArray("ZM0080|abc|0||1"));
    const QByteArray marker = client.readUntil("ZM0085|");
    QVERIFY2(QRegularExpression(QStringLiteral("^ZM0085\\|abc\\|0\\|\\|\\d+\\|\\d+\\|[^|]+\\|[^|]+$"))
                 .match(QString::fromUtf8(marker)).hasMatch(), marker.constData());
    const QByteArray focus = client.readUntil("ZM0084|");
    // With two members, the number in a focus request must end in 1 or 2; the position is only
    // checked for its form.
    QVERIFY2(QRegularExpression(QStringLiteral("^ZM0084\\|abc\\|0\\|\\|0100000000[12]\\|\\d+\\|\\d+$"))
                 .match(QString::fromUtf8(focus)).hasMatch(), focus.constData());
}

void TestSimDispatch::stopsOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestSimDispatch::stopsOnSignal()
{
    QFETCH(int, signal);
    SimProcess sim;
    QVERIFY(sim.start(Quiet()));
    LineClient client;
    QVERIFY(client.connectTo(sim.dispatchPort()));
    QVERIFY(::kill(pid_t(sim.process().processId()), signal) == 0);
    QVERIFY(sim.process().waitForFinished(5000));
    // Shows that the signal was handled: a process ended by the default action of SIGTERM or
    // SIGINT is reported as CrashExit.
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY(!sim.waitForPrefix(QStringLiteral("stopped"), 1000).isEmpty());
    QVERIFY(client.waitForClose());
}

// Needs no display, as it creates a QCoreApplication. The .moc file is included because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestSimDispatch)
#include "tst_sim_dispatch.moc"
