// The encoding of the dispatch link's text: how received lines are read in each setting, and
// which encoding our lines go out in, line by line and over a real loopback connection.

#include "LinkRig.h"
#include "LoopbackServer.h"

#include "link/LineClient.h"
#include "link/LineFramer.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Windows code page 949, written out byte by byte.
const QByteArray KimCp949 = "\xb1\xe8";                          // 김
const QByteArray KimCheolsuCp949 = "\xb1\xe8\xc3\xb6\xbc\xf6";   // 김철수
const QByteArray TtomHihCp949 = "\x8c\x63\xc6\x52";              // 똠힣: Hangul beyond the older Korean set

QByteArray Utf8(const QString& text)
{
    return text.toUtf8();
}

// The line we answer a ZM0080 with for the user 김 (the test's centre boxes are empty).
QByteArray CentreAnswer(const QString& encoding)
{
    return encoding == QLatin1String("cp949") ? "ZM0080|" + KimCp949 + "|1||0|0\n"
                                               : Utf8(QStringLiteral("ZM0080|김|1||0|0\n"));
}

QByteArray ConnLine(const QString& encoding)
{
    return encoding == QLatin1String("cp949") ? "CONN|" + KimCp949 + "|0||" + KimCp949 + "\n"
                                               : Utf8(QStringLiteral("CONN|김|0||김\n"));
}

QString SendingName(const WireEncoding& encoding)
{
    return encoding.sending() == WireEncoding::Charset::Cp949 ? QStringLiteral("cp949") : QStringLiteral("utf-8");
}

} // namespace

class TestWireEncoding : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultFollowsTheServer();
    void receivedLines_data();
    void receivedLines();
    void answersFollowTheServer_data();
    void answersFollowTheServer();
    void reconnectKeepsWhatWasLearnt();
};

void TestWireEncoding::defaultFollowsTheServer()
{
    QVERIFY(WireEncoding(AppConfig().wire_encoding).followsServer());
}

void TestWireEncoding::receivedLines_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("sending");  // the encoding our lines go out in afterwards

    const QString kim = QStringLiteral("김철수");
    const QByteArray utf8Line = Utf8(QStringLiteral("01000000001|김철수\n"));
    const QByteArray cp949Line = "01000000002|" + KimCheolsuCp949 + "\n";
    const QString utf8Text = QStringLiteral("01000000001|김철수");
    const QString cp949Text = QStringLiteral("01000000002|김철수");
    const QChar bad = QChar::ReplacementCharacter;

    QTest::newRow("auto: ASCII only") << "auto" << QByteArray("ZM0002|x||314885|548917\n")
                                      << QStringList{"ZM0002|x||314885|548917"} << "utf-8";
    QTest::newRow("auto: UTF-8") << "auto" << utf8Line << QStringList{utf8Text} << "utf-8";
    QTest::newRow("auto: CP949") << "auto" << cp949Line << QStringList{cp949Text} << "cp949";
    QTest::newRow("auto: CP949 Hangul of the Windows code page only")
        << "auto" << TtomHihCp949 + "\n" << QStringList{QStringLiteral("똠힣")} << "cp949";
    QTest::newRow("auto: CP949 keeps a backslash")
        << "auto" << KimCp949 + "\\\n" << QStringList{QStringLiteral("김\\")} << "cp949";
    QTest::newRow("auto: CP949 line split across reads is one line")
        << "auto" << cp949Line.left(13) + cp949Line.mid(13) << QStringList{cp949Text} << "cp949";
    QTest::newRow("auto: valid UTF-8 that is also valid CP949 is UTF-8")
        << "auto" << QByteArray("caf\xc3\xa9\n") << QStringList{QStringLiteral("café")} << "utf-8";
    QTest::newRow("auto: ASCII after CP949 changes nothing")
        << "auto" << cp949Line + "ZM0002|x||1|2\n" << QStringList{cp949Text, "ZM0002|x||1|2"} << "cp949";
    QTest::newRow("auto: UTF-8 after CP949")
        << "auto" << cp949Line + utf8Line << QStringList{cp949Text, utf8Text} << "utf-8";
    QTest::newRow("auto: mixed, CP949 last")
        << "auto" << utf8Line + cp949Line + "ok\n" << QStringList{utf8Text, cp949Text, "ok"} << "cp949";
    QTest::newRow("auto: invalid both ways, before any Korean")
        << "auto" << QByteArray("a\xc9\x41|ok\n") << QStringList{QStringLiteral("a") + bad + QStringLiteral("A|ok")}
        << "utf-8";
    QTest::newRow("auto: invalid both ways after CP949 is read as CP949")
        << "auto" << cp949Line + KimCp949 + "\xc9\x41|ok\n" << QStringList{cp949Text, QStringLiteral("김") + bad + "|ok"}
        << "cp949";
    QTest::newRow("auto: invalid both ways after UTF-8 is read as UTF-8")
        << "auto" << utf8Line + KimCp949 + "\xc9\x41\n"
        << QStringList{utf8Text, QString(bad) + bad + bad + QStringLiteral("A")} << "utf-8";
    // The code page decodes the lone bytes 0x80 and 0xFF (for round trips), and most broken
    // UTF-8 with them: such lines are no CP949 text.
    QTest::newRow("auto: lone 0x80 and 0xFF are no CP949 text")
        << "auto" << QByteArray("\x80|\xff\n") << QStringList{QString(bad) + "|" + bad} << "utf-8";
    // 김김 in UTF-8, cut in its last character: read as CP949 it decodes without an error.
    const QByteArray brokenUtf8 = Utf8(QStringLiteral("김김")).chopped(1);
    QTest::newRow("auto: UTF-8 with a broken character is not taken for CP949")
        << "auto" << brokenUtf8 + "\n" << QStringList{QStringLiteral("김") + bad + bad} << "utf-8";
    QTest::newRow("auto: a user-defined CP949 character is no CP949 text")
        << "auto" << KimCp949 + "\xfe\xa1\n" << QStringList{QString(4, bad)} << "utf-8";
    QTest::newRow("auto in capitals") << "AUTO" << cp949Line << QStringList{cp949Text} << "cp949";

    // Forced: one encoding both ways, whatever arrives.
    QTest::newRow("utf-8: CP949 bytes are replaced")
        << "utf-8" << cp949Line + utf8Line
        << QStringList{QStringLiteral("01000000002|\uFFFD\uFFFD\u00F6\uFFFD\uFFFD"), utf8Text} << "utf-8";
    QTest::newRow("cp949: CP949") << "cp949" << cp949Line + TtomHihCp949 + "\n"
                                  << QStringList{cp949Text, QStringLiteral("똠힣")} << "cp949";
    QTest::newRow("cp949: UTF-8 bytes are read as CP949")
        << "cp949" << Utf8(QStringLiteral("김\n")) << QStringList{QStringLiteral("\u6E90\u0080")} << "cp949";
    QTest::newRow("cp949: undecodable bytes replaced")
        << "cp949" << KimCp949 + "\xb1\n" << QStringList{QStringLiteral("김") + bad} << "cp949";
}

void TestWireEncoding::receivedLines()
{
    QFETCH(QString, setting);
    QFETCH(QByteArray, received);
    QFETCH(QStringList, texts);
    QFETCH(QString, sending);

    LineFramer framer(setting, 64);
    QList<FramedLine> lines;
    framer.feed(received, lines);
    QStringList got;
    for (const FramedLine& line : std::as_const(lines))
        got.append(line.text);
    QCOMPARE(got, texts);
    QCOMPARE(SendingName(framer.wireEncoding()), sending);
    // What goes out is really in that encoding, Hangul of the Windows code page included.
    const QByteArray expected = sending == QLatin1String("cp949") ? "\x8c\x63|" + KimCp949 + "\n"
                                                                   : Utf8(QStringLiteral("똠|김\n"));
    QCOMPARE(framer.wireEncoding().encode(QStringLiteral("똠|김\n")), expected);
}

void TestWireEncoding::answersFollowTheServer_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("shownName");  // null: not looked at
    QTest::addColumn<QString>("answerEncoding");

    const QByteArray cp949Staff = "ZM0001|x|0||01000000001|" + KimCheolsuCp949 + "|314885|548917|1\n";
    const QByteArray utf8Staff = Utf8(QStringLiteral("ZM0001|x|0||01000000001|김민준|314885|548917|1\n"));
    const QByteArray store = "ZM0002|x|0||314885|548917\n";
    const QString none;

    QTest::newRow("auto: nothing Korean yet") << "auto" << store << none << "utf-8";
    QTest::newRow("auto: CP949 staff") << "auto" << cp949Staff << QStringLiteral("김철수") << "cp949";
    QTest::newRow("auto: CP949 staff, then ASCII") << "auto" << cp949Staff + store << QStringLiteral("김철수")
                                                   << "cp949";
    QTest::newRow("auto: CP949, then UTF-8 staff") << "auto" << cp949Staff + utf8Staff << QStringLiteral("김민준")
                                                   << "utf-8";
    QTest::newRow("auto: UTF-8, then CP949 staff") << "auto" << utf8Staff + cp949Staff << QStringLiteral("김철수")
                                                   << "cp949";
    QTest::newRow("utf-8: CP949 staff") << "utf-8" << cp949Staff << none << "utf-8";
    QTest::newRow("cp949: UTF-8 staff") << "cp949" << utf8Staff << none << "cp949";
}

void TestWireEncoding::answersFollowTheServer()
{
    QFETCH(QString, setting);
    QFETCH(QByteArray, received);
    QFETCH(QString, shownName);
    QFETCH(QString, answerEncoding);

    LoopbackServer server;
    LinkRig rig(LinkConfig(server.port(), setting));
    rig.session.UserId = QStringLiteral("김");
    rig.link->ConnectToServer();
    // Before the server has written anything, auto mode writes UTF-8.
    const QByteArray conn = ConnLine(setting == QLatin1String("cp949") ? setting : QStringLiteral("utf-8"));
    QTRY_COMPARE(server.lastReceived(), conn);

    server.send(received + "ZM0080|x|0||req\n");
    QTRY_COMPARE(server.lastReceived(), conn + CentreAnswer(answerEncoding));
    if (!shownName.isNull())
        QCOMPARE(rig.cell(0, 1), shownName);
}

void TestWireEncoding::reconnectKeepsWhatWasLearnt()
{
    LoopbackServer server;
    LinkRig rig(LinkConfig(server.port(), QStringLiteral("auto")));
    rig.session.UserId = QStringLiteral("김");
    rig.link->Timer_Socket->setInterval(5);  // the wait itself is tested elsewhere
    rig.link->ConnectToServer();
    QTRY_COMPARE(server.lastReceived(), ConnLine(QStringLiteral("utf-8")));

    // A CP949 server: its answer already shows it.
    server.send("CONN|" + KimCp949 + "|1||" + KimCp949 + "|1\n");
    QTRY_VERIFY(rig.session.ServerAccepted);
    server.dropLast();
    QTRY_COMPARE(server.clients.size(), 2);
    // The same server again: the opening line goes in its encoding.
    QTRY_COMPARE(server.lastReceived(), ConnLine(QStringLiteral("cp949")));

    // Another server is not assumed to write CP949.
    LoopbackServer other;
    rig.link->IPPort_Map->connectToHost(QStringLiteral("127.0.0.1"), other.port());
    QTRY_COMPARE(other.lastReceived(), ConnLine(QStringLiteral("utf-8")));
}

QTEST_MAIN(TestWireEncoding)
#include "tst_wire_encoding.moc"
