// The monitor's history fed by the running link: reports and connection events read over a
// real loopback server, handled on the real path, written by a real recorder into a
// temporary file and read back with the history's reader once the recorder has closed it.

#include "tests/common/ClosedPort.h"
#include "tests/link/LinkRig.h"
#include "tests/link/LoopbackServer.h"

#include "app/HistoryReportLog.h"
#include "app/Tmainf.h"
#include "history/core/HistoryReader.h"
#include "history/core/HistoryRecorder.h"
#include "link/LineClient.h"
#include "monitor/MonitorView.h"
#include "monitor/past/PastTools.h"

#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

constexpr qint64 kAllTime = std::numeric_limits<qint64>::max();

// A link on a loopback server whose reports and events go to a recorder on a temporary file.
struct HistoryLinkRig {
    explicit HistoryLinkRig(AppConfig config = AppConfig())
    {
        config.dispatch_port = server.port();
        // Every report counts here: the thinning rule has tests of its own.
        config.history_min_move_m = 0;
        rig = std::make_unique<LinkRig>(config);
        path = rig->folder.filePath(QStringLiteral("history.db"));
        recorder = StartHistory(path, config);
        if (recorder) {
            log = std::make_unique<HistoryReportLog>(*recorder);
            rig->link->setReportLog(log.get());
        }
    }
    ~HistoryLinkRig() { close(); }

    // Connects and has the server accept the CONN line.
    bool accept()
    {
        rig->link->ConnectToServer();
        if (!QTest::qWaitFor([&] { return server.lastReceived() == "CONN|abc|0||abc\n"; }, 20000))
            return false;
        server.send("CONN|abc|1||abc|1\n");
        return QTest::qWaitFor([&] { return rig->session.ServerAccepted; }, 20000);
    }
    // The window closes: the link first, then the recorder writes its last batch.
    void close()
    {
        if (rig)
            rig->link->setReportLog(nullptr);
        log.reset();
        recorder.reset();
    }

    LoopbackServer server;
    std::unique_ptr<LinkRig> rig;
    QString path;
    std::unique_ptr<HistoryRecorder> recorder;
    std::unique_ptr<HistoryReportLog> log;
};

// A stored report as "phone|name|x|y|connected".
QString Row(const PositionReport& r)
{
    return QStringList{r.phone, r.name, QString::number(r.x), QString::number(r.y), r.connected ? "1" : "0"}.join(u'|');
}

QStringList LinkTexts(const QString& path)
{
    HistoryReader reader(path);
    QStringList texts;
    for (const HistoryEvent& e : reader.events(0, kAllTime)) {
        if (e.kind != QLatin1String("link"))
            return {QStringLiteral("unexpected kind ") + e.kind};
        texts.append(e.text);
    }
    return texts;
}

}  // namespace

class TestHistoryWiring : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void staffReportsAreKept_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("stored");  // empty: nothing is kept
        QTest::addColumn<bool>("placed");     // stored with the converted longitude and latitude

        QTest::newRow("connected with a position") << "01000000001|김철수|314885|548917|1"
                                                   << "01000000001|김철수|314885|548917|1" << true;
        QTest::newRow("decimal metres cut") << "01000000002|Kim|314885.7|548917.2|1"
                                            << "01000000002|Kim|314885|548917|1" << true;
        QTest::newRow("disconnect report keeps its place") << "01000000003|이영희|320000|550000|0"
                                                          << "01000000003|이영희|320000|550000|0" << true;
        QTest::newRow("disconnect report, other state text") << "01000000004|박|0|0|9"
                                                            << "01000000004|박|0|0|0" << false;
        QTest::newRow("connected without a usable position") << "01000000005|최|314885|0|1"
                                                            << "01000000005|최|0|0|1" << false;
        QTest::newRow("empty state is no report") << "01000000006|정|314885|548917| " << "" << false;
        QTest::newRow("too few fields is no report") << "01000000007|정|314885|548917" << "" << false;
    }
    void staffReportsAreKept()
    {
        QFETCH(QString, payload);
        QFETCH(QString, stored);
        QFETCH(bool, placed);

        HistoryLinkRig h;
        QVERIFY(h.accept());
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        // A report the link surely handled follows the one under test.
        h.server.send(QStringLiteral("ZM0001|x|0||%1\nZM0001|x|0||09999999999|끝|300000|500000|1\n").arg(payload).toUtf8());
        QTRY_VERIFY_WITH_TIMEOUT(h.rig->list->find(QStringLiteral("09999999999")) >= 0, 20000);
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        h.close();

        HistoryReader reader(h.path);
        QList<PositionReport> rows = reader.positions(0, kAllTime);
        QVERIFY2(reader.errorText().isEmpty(), qPrintable(reader.errorText()));
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.last().phone, QStringLiteral("09999999999"));
        rows.removeLast();
        QCOMPARE(rows.size(), stored.isEmpty() ? 0 : 1);
        if (stored.isEmpty())
            return;
        const PositionReport& r = rows.first();
        QCOMPARE(Row(r), stored);
        QVERIFY(r.t >= before && r.t <= after);
        if (placed) {
            // The same place the page is given, converted here on its own.
            const QStringList page = LinkRig::mapPoint(r.x, r.y);
            QVERIFY2(qAbs(r.lon - page.at(0).toDouble()) < 1e-6, qPrintable(QString::number(r.lon, 'f', 8)));
            QVERIFY2(qAbs(r.lat - page.at(1).toDouble()) < 1e-6, qPrintable(QString::number(r.lat, 'f', 8)));
        } else {
            QCOMPARE(r.lon, 0.0);
            QCOMPARE(r.lat, 0.0);
        }
    }

    // A member's day: on, moving, off; every step kept in order with its connection state.
    void aMembersReportsInOrder()
    {
        HistoryLinkRig h;
        QVERIFY(h.accept());
        const QStringList payloads = {"01012345678|김배달|314885|548917|1", "01012345678|김배달|314985|548917|1",
                                      "01012345678|김배달|315085|548967|0"};
        for (const QString& p : payloads) {
            const qint64 sent = QDateTime::currentMSecsSinceEpoch();
            h.server.send(QStringLiteral("ZM0001|x|0||%1\n").arg(p).toUtf8());
            // Each report in a millisecond of its own, so none replaces another.
            QTRY_VERIFY_WITH_TIMEOUT(LinkRig::staffTable().join(u',').contains(p.section(u'|', 2)), 20000);
            QTRY_VERIFY(QDateTime::currentMSecsSinceEpoch() > sent + 1);
        }
        h.close();
        QStringList rows;
        for (const PositionReport& r : HistoryReader(h.path).positions(0, kAllTime))
            rows.append(Row(r));
        QCOMPARE(rows, QStringList({"01012345678|김배달|314885|548917|1", "01012345678|김배달|314985|548917|1",
                                    "01012345678|김배달|315085|548967|0"}));
    }

    void linkEventsAreKept_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("dropAndReturn");
        QTest::addColumn<QStringList>("texts");  // each event's text starts so

        QTest::newRow("accepted, dropped, restored, closed")
            << QByteArray("CONN|abc|1||abc|1\n") << true
            << QStringList{"connecting to 127.0.0.1:", "connected", "accepted", "dropped; reconnecting",
                           "connecting to 127.0.0.1:", "connected", "accepted", "restored after 1 attempt(s), down since ",
                           "closed"};
        QTest::newRow("refused: old version") << QByteArray("CONN|abc|1||abc|0\n") << false
                                              << QStringList{"connecting to 127.0.0.1:", "connected",
                                                             "refused: old version"};
        QTest::newRow("refused: not authorised")
            << QByteArray("CONN|abc|1||abc|9\n") << false
            << QStringList{"connecting to 127.0.0.1:", "connected", "refused: not authorised (9)"};
    }
    void linkEventsAreKept()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, dropAndReturn);
        QFETCH(QStringList, texts);

        HistoryLinkRig h;
        h.rig->link->Timer_Socket->setInterval(10);
        h.rig->link->ConnectToServer();
        QTRY_COMPARE_WITH_TIMEOUT(h.server.lastReceived(), QByteArray("CONN|abc|0||abc\n"), 20000);
        h.server.send(answer);
        QTRY_VERIFY_WITH_TIMEOUT(h.rig->session.ServerAccepted || !h.rig->messages.isEmpty(), 20000);
        if (dropAndReturn) {
            h.server.dropLast();
            QTRY_COMPARE_WITH_TIMEOUT(h.server.clients.size(), 2, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(h.server.lastReceived(), QByteArray("CONN|abc|0||abc\n"), 20000);
            h.server.send(answer);
            QTRY_VERIFY_WITH_TIMEOUT(!h.rig->link->outage().isDown(), 20000);
        }
        h.rig->link->Disconnect();
        h.close();

        const QStringList kept = LinkTexts(h.path);
        QCOMPARE(kept.size(), texts.size());
        for (int i = 0; i < texts.size(); ++i)
            QVERIFY2(kept.at(i).startsWith(texts.at(i)), qPrintable(kept.join(QStringLiteral(" / "))));
    }

    // A server that stays away is tried every few milliseconds here; the history holds the
    // first attempt and its failure, not one pair per attempt.
    void unreachableServerIsToldOnce()
    {
        ClosedPort closed;
        QVERIFY(closed.port() != 0);
        AppConfig config;
        config.dispatch_port = closed.port();
        config.history_min_move_m = 0;
        LinkRig rig(config);
        const QString path = rig.folder.filePath(QStringLiteral("history.db"));
        auto recorder = StartHistory(path, config);
        QVERIFY(recorder);
        HistoryReportLog log(*recorder);
        rig.link->setReportLog(&log);
        rig.link->Timer_Socket->setInterval(5);
        QSignalSpy failed(rig.link->IPPort_Map, &LineClient::connectFailed);
        rig.link->ConnectToServer();
        QTRY_VERIFY_WITH_TIMEOUT(failed.size() >= 5, 20000);
        rig.link->Disconnect();
        rig.link->setReportLog(nullptr);
        recorder.reset();

        const QStringList kept = LinkTexts(path);
        QCOMPARE(kept.size(), 2);
        QVERIFY2(kept.at(0).startsWith(QStringLiteral("connecting to 127.0.0.1:%1").arg(closed.port())), qPrintable(kept.at(0)));
        QVERIFY2(kept.at(1).startsWith(QStringLiteral("connect failed: ")), qPrintable(kept.at(1)));
    }

    // The program's own composition: the main window starts the history from the settings,
    // hands it the link's reports and writes the last batch when it goes; history=0 keeps
    // no file at all and the export entry says why it cannot be used.
    void mainWindowKeepsTheHistory_data()
    {
        QTest::addColumn<bool>("history");
        QTest::newRow("history=1") << true;
        QTest::newRow("history=0") << false;
    }
    void mainWindowKeepsTheHistory()
    {
        QFETCH(bool, history);
        QTemporaryDir dir;
        AppConfig config;
        config.history = history;
        const FileLocations locations = FileLocations::portable(dir.path());
        {
            Tdmf dmf(dir.path());
            dmf.DataModuleCreate();
            Tmainf mainf(locations, config);
            mainf.AttachDataModule(&dmf);
            QCOMPARE(mainf.history() != nullptr, history);
            QCOMPARE(mainf.view()->past()->내보내기->isEnabled(), history);
            QVERIFY(mainf.view()->past()->내보내기->toolTip().contains(QStringLiteral("history=0")) != history);
            mainf.link()->IPPort_MapDataIn(QStringLiteral("ZM0001|x|0||01000000001|김철수|314885|548917|1"), true);
        }
        QCOMPARE(QFile::exists(locations.historyFile), history);
        if (!history)
            return;
        const QList<PositionReport> rows = HistoryReader(locations.historyFile).positions(0, kAllTime);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(Row(rows.first()), QStringLiteral("01000000001|김철수|314885|548917|1"));
    }
};

QTEST_MAIN(TestHistoryWiring)
#include "tst_history_wiring.moc"
