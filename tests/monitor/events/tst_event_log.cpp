// The event log "이벤트": events shown newest first and filtered by kind, kept in a real
// history file and shown again by a window started anew over it, the CSV export read back,
// notify_kinds choosing what the tray is told, the panel's place kept in the settings file,
// and a double-click taking the map to the member (or the replay to the moment).

#include "tests/monitor/MonitorFixture.h"
#include "tests/monitor/events/EventLogRows.h"

#include "history/core/HistoryOptions.h"
#include "history/core/HistoryReader.h"
#include "history/core/HistoryRecorder.h"
#include "monitor/events/EventLogDock.h"
#include "monitor/events/EventLogModel.h"
#include "monitor/events/LinkNotifier.h"
#include "monitor/past/ReplayPlayer.h"
#include "store/IniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QMainWindow>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QtTest>

namespace {

const QString kKim = QStringLiteral("01011111111");
const QString kLee = QStringLiteral("01022222222");

HistoryOptions Options()
{
    HistoryOptions o;
    o.flushMs = 20;
    o.retryMs = 100;
    o.minMoveM = 0;
    return o;
}

// The shown rows' kinds, top to bottom.
QStringList ShownKinds(const EventLogDock& dock)
{
    QStringList kinds;
    for (int row = 0; row < dock.shown()->rowCount(); ++row)
        kinds << dock.shown()->index(row, 0).data(EventLogModel::KindRole).toString();
    return kinds;
}

// A double-click as the operator gives it: a click, then the second press.
void doubleClick(QTableView* table, int row)
{
    const QPoint at = table->visualRect(table->model()->index(row, 2)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

class TestEventLog : public QObject {
    Q_OBJECT
private slots:
    void newestFirstAndFiltered_data();
    void newestFirstAndFiltered();
    void boundedToNewest();
    void addedTogetherAsOneAtATime_data();
    void addedTogetherAsOneAtATime();
    void timeText();
    void storedAndReloadedAfterRestart();
    void csvExportReadBack();
    void notifyKinds_data();
    void notifyKinds();
    void placeKeptAcrossRestarts();
    void doubleClickCentresOnMember();
    void doubleClickOnPastEventReplaysIt();
};

void TestEventLog::newestFirstAndFiltered_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("expected");  // shown kinds, newest first
    QTest::newRow("all") << QString()
                         << QStringList{"arrived", "lost", "link_restored", "stopped", "lost", "link_dropped", "joined"};
    QTest::newRow("lost") << QStringLiteral("lost") << QStringList{"lost", "lost"};
    QTest::newRow("link_dropped") << QStringLiteral("link_dropped") << QStringList{"link_dropped"};
    QTest::newRow("departed, none") << QStringLiteral("departed") << QStringList{};
}

void TestEventLog::newestFirstAndFiltered()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, expected);
    EventLogDock dock;
    // Out of order, as a reload followed by live events and a late one may give them.
    const qint64 t0 = 1'700'000'000'000;
    dock.model()->reset({Event(t0 + 1000, "link_dropped"), Event(t0, "joined", kKim, "김배달"),
                         Event(t0 + 2000, "lost", kKim, "김배달")});
    dock.model()->add(Event(t0 + 5000, "lost", kLee, "이배달"));
    dock.model()->add(Event(t0 + 3000, "stopped", kLee, "이배달"));
    dock.model()->add(Event(t0 + 4000, "link_restored"));
    dock.model()->add(Event(t0 + 6000, "arrived", kKim, "김배달"));

    // The combo box is the operator's way in; the filter follows it.
    dock.kindFilter->setCurrentIndex(dock.kindFilter->findData(kind));
    QCOMPARE(ShownKinds(dock), expected);
    const QList<qint64> times = ShownTimes(dock);
    QVERIFY(std::is_sorted(times.rbegin(), times.rend()));
    if (!kind.isEmpty())
        QCOMPARE(dock.kindFilter->currentText(), EventLogModel::kindLabel(kind));

    // A new event of the kind shown appears on top; one of another kind stays out.
    dock.model()->add(Event(t0 + 7000, kind.isEmpty() ? QStringLiteral("left") : kind));
    dock.model()->add(Event(t0 + 8000, kind == "joined" ? QStringLiteral("left") : QStringLiteral("joined")));
    QCOMPARE(ShownTimes(dock).value(kind.isEmpty() ? 1 : 0), t0 + 7000);
}

void TestEventLog::boundedToNewest()
{
    EventLogModel model(nullptr, 3);
    for (int i = 0; i < 5; ++i)
        model.add(Event(1000 + i, "stale"));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.event(0).t, 1004);
    QCOMPARE(model.event(2).t, 1002);
    // Older than everything a full log keeps: not taken.
    model.add(Event(10, "stale"));
    QCOMPARE(model.event(2).t, 1002);
    QList<StaffEvent> many;
    for (int i = 0; i < 10; ++i)
        many << Event(i, "lost");
    model.reset(many);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.event(0).t, 9);
}

void TestEventLog::addedTogetherAsOneAtATime_data()
{
    QTest::addColumn<QList<qint64>>("before");    // times in the log already
    QTest::addColumn<QList<qint64>>("together");  // times of the events of one turn, as they came
    QTest::addColumn<int>("insertions");          // what the views hear of
    QTest::newRow("empty log") << QList<qint64>{} << QList<qint64>{5, 6, 7} << 1;
    QTest::newRow("all newer") << QList<qint64>{1, 2} << QList<qint64>{3, 5, 4} << 1;
    QTest::newRow("equal times, later above") << QList<qint64>{2} << QList<qint64>{2, 2, 3, 3} << 1;
    QTest::newRow("one older than the top") << QList<qint64>{1, 4} << QList<qint64>{5, 3, 6} << 2;
    QTest::newRow("between every row") << QList<qint64>{2, 4} << QList<qint64>{5, 1, 3} << 3;
    QTest::newRow("runs between rows") << QList<qint64>{2, 6} << QList<qint64>{3, 7, 8, 4} << 2;
    QTest::newRow("more than the log keeps") << QList<qint64>{1} << QList<qint64>{2, 3, 4, 5, 6, 7} << 1;
    QTest::newRow("all older than a full log") << QList<qint64>{7, 8, 9, 10, 11} << QList<qint64>{1, 2} << 0;
}

void TestEventLog::addedTogetherAsOneAtATime()
{
    QFETCH(QList<qint64>, before);
    QFETCH(QList<qint64>, together);
    QFETCH(int, insertions);
    EventLogModel oneByOne(nullptr, 5);
    EventLogModel batched(nullptr, 5);
    QList<StaffEvent> existing;
    for (qint64 t : before)
        existing << Event(t, "stale", kKim, QStringLiteral("before %1").arg(t));
    oneByOne.reset(existing);
    batched.reset(existing);
    QList<StaffEvent> events;
    for (int i = 0; i < together.size(); ++i)
        events << Event(together[i], "joined", kLee, QStringLiteral("arrival %1").arg(i));
    for (const StaffEvent& e : events)
        oneByOne.add(e);
    QSignalSpy inserted(&batched, &QAbstractItemModel::rowsInserted);
    batched.add(events);

    QCOMPARE(inserted.size(), insertions);
    QCOMPARE(batched.rowCount(), oneByOne.rowCount());
    for (int row = 0; row < oneByOne.rowCount(); ++row) {
        QCOMPARE(batched.event(row).t, oneByOne.event(row).t);
        QCOMPARE(batched.event(row).name, oneByOne.event(row).name);
    }
}

void TestEventLog::timeText()
{
    const QDateTime now(QDate(2026, 12, 16), QTime(14, 20));
    QCOMPARE(EventLogModel::timeText(QDateTime(QDate(2026, 12, 16), QTime(9, 5, 7)).toMSecsSinceEpoch(), now),
             QStringLiteral("09:05:07"));
    QCOMPARE(EventLogModel::timeText(QDateTime(QDate(2026, 12, 15), QTime(23, 59, 1)).toMSecsSinceEpoch(), now),
             QStringLiteral("2026-12-15 23:59:01"));
    QCOMPARE(EventLogModel::memberText(Event(0, "lost", kKim, "김배달")), QStringLiteral("김배달 (01011111111)"));
    QCOMPARE(EventLogModel::memberText(Event(0, "lost", kKim)), kKim);
}

void TestEventLog::storedAndReloadedAfterRestart()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.db"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        MonitorFixture f;
        auto recorder = std::make_unique<HistoryRecorder>(path, Options());
        f.view->watchHistory(recorder.get(), path);
        f.view->events()->showStaffEvent(Event(now - 120000, "joined", kKim, "김배달", "접속했습니다"));
        f.view->events()->showStaffEvent(Event(now - 60000, "lost", kKim, "김배달", "5분 동안 보고가 없습니다"));
        f.view->events()->showStaffEvent(Event(now - 30000, "arrived", kLee, "이배달, \"둘째\"", "매장에 도착했습니다"));
        // Older than a day: kept in the history, not brought back into the log.
        f.view->events()->showStaffEvent(Event(now - 25 * 3600000LL, "stopped", kLee, "이배달"));
        // The history's own kinds of event are not the log's.
        recorder->record(HistoryEvent{now - 10000, QStringLiteral("link"), QString(), QString(), QStringLiteral("x")});
        // The log takes the turn's events together once the turn ends.
        QCOMPARE(f.view->eventLog()->model()->rowCount(), 0);
        QTRY_COMPARE(f.view->eventLog()->model()->rowCount(), 4);
        // The view goes first, as in the window; the recorder writes its last batch as it goes.
        f.view.reset();
        recorder.reset();
    }
    {
        HistoryReader reader(path);
        QVERIFY(reader.open());
        QCOMPARE(reader.events(0, now, {QStringLiteral("lost")}).size(), 1);
    }
    MonitorFixture again;
    HistoryRecorder recorder(path, Options());
    again.view->watchHistory(&recorder, path);
    const EventLogModel* model = again.view->eventLog()->model();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->event(0).kind, QStringLiteral("arrived"));
    QCOMPARE(model->event(0).name, QStringLiteral("이배달, \"둘째\""));
    QCOMPARE(model->event(0).phone, kLee);
    QCOMPARE(model->event(0).text, QStringLiteral("매장에 도착했습니다"));
    QCOMPARE(model->event(0).t, now - 30000);
    QCOMPARE(model->event(1).kind, QStringLiteral("lost"));
    QCOMPARE(model->event(2).kind, QStringLiteral("joined"));
    // Filtered like live ones.
    again.view->eventLog()->setKindFilter(QStringLiteral("lost"));
    QCOMPARE(ShownKinds(*again.view->eventLog()), QStringList{QStringLiteral("lost")});
}

void TestEventLog::csvExportReadBack()
{
    QTemporaryDir dir;
    EventLogDock dock;
    const qint64 t = QDateTime(QDate(2026, 12, 16), QTime(14, 5, 9)).toMSecsSinceEpoch();
    dock.model()->add(Event(t, "lost", kKim, "=HYPERLINK(\"x\")", "5분 동안, 보고 없음"));
    dock.model()->add(Event(t + 1000, "link_dropped", QString(), QString(), "배차 서버 연결 끊김"));
    dock.model()->add(Event(t + 2000, "arrived", kLee, "이배달", "매장 \"본점\" 도착"));
    // Who handled it comes from another computer of the office: as untrusted as a name.
    QVERIFY(dock.model()->setHandled(t, "lost", kKim, "=cmd", "PC-2", t + 60000));
    QVERIFY(dock.model()->setHandled(t + 2000, "arrived", kLee, "kim01", "PC, 1", t + 86400000));

    auto read = [&](const QString& name) {
        const QString path = dir.filePath(name);
        if (!dock.exportTo(path))
            return QStringList{QStringLiteral("export failed")};
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QStringList{QStringLiteral("unreadable")};
        const QByteArray bytes = f.readAll();
        if (!bytes.startsWith("\xEF\xBB\xBF"))
            return QStringList{QStringLiteral("no byte order mark")};
        return QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    };
    const QStringList all = read(QStringLiteral("all.csv"));
    QCOMPARE(all, (QStringList{
                      QStringLiteral("time,kind,phone,name,text,handled"),
                      QStringLiteral("2026-12-16 14:05:11,arrived,01022222222,이배달,\"매장 \"\"본점\"\" 도착\","
                                     "\"kim01 (PC, 1) 2026-12-17 14:05:09\""),
                      QStringLiteral("2026-12-16 14:05:10,link_dropped,,,배차 서버 연결 끊김,"),
                      QStringLiteral("2026-12-16 14:05:09,lost,01011111111,\"'=HYPERLINK(\"\"x\"\")\",\"5분 동안, 보고 없음\","
                                     "'=cmd (PC-2) 2026-12-16 14:06:09"),
                  }));
    // Only the rows the filter shows.
    dock.setKindFilter(QStringLiteral("arrived"));
    QCOMPARE(read(QStringLiteral("arrived.csv")).size(), 2);
    dock.setKindFilter(QString());
    dock.unhandledOnly->setChecked(true);
    const QStringList unhandled = read(QStringLiteral("unhandled.csv"));
    QCOMPARE(unhandled.size(), 2);
    QVERIFY(unhandled.last().startsWith(QStringLiteral("2026-12-16 14:05:10,link_dropped,")));
    // A folder that cannot be written leaves no file and says so.
    QVERIFY(!dock.exportTo(dir.filePath(QStringLiteral("missing/folder/x.csv"))));
}

void TestEventLog::notifyKinds_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<QStringList>("titles");  // the notices, in order
    // Every row: the link drops, 김 is lost, 이 stops, 김 joins, the link is back.
    QTest::newRow("default") << QStringLiteral("link_dropped,lost") << true
                             << QStringList{"서버연결 끊김", "끊김 — 김배달 (01011111111)", "서버연결 복구"};
    QTest::newRow("default, no sound") << QStringLiteral("link_dropped,lost") << false
                                       << QStringList{"서버연결 끊김", "끊김 — 김배달 (01011111111)", "서버연결 복구"};
    QTest::newRow("members only") << QStringLiteral(" stopped , joined") << true
                                  << QStringList{"정지 — 이배달 (01022222222)", "접속 — 김배달 (01011111111)"};
    QTest::newRow("return only") << QStringLiteral("link_restored") << true << QStringList{"서버연결 복구"};
    QTest::newRow("none") << QString() << true << QStringList{};
    QTest::newRow("unknown kind") << QStringLiteral("everything") << true << QStringList{};
}

void TestEventLog::notifyKinds()
{
    QFETCH(QString, setting);
    QFETCH(bool, sound);
    QFETCH(QStringList, titles);
    MonitorFixture f(0, [&](AppConfig& c) { c.notify_kinds = setting; });
    LinkNotifier notifier(sound);
    int sounds = 0;
    notifier.setSoundFunction([&sounds] { ++sounds; });
    QSignalSpy notices(&notifier, &LinkNotifier::notice);
    f.view->events()->setNotifier(&notifier);

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    notifier.linkDropped(QDateTime::currentDateTime());
    f.view->events()->showStaffEvent(Event(now, "lost", kKim, "김배달", "5분 동안 보고가 없습니다"));
    f.view->events()->showStaffEvent(Event(now, "stopped", kLee, "이배달", "5분 동안 움직이지 않았습니다"));
    f.view->events()->showStaffEvent(Event(now, "joined", kKim, "김배달", "접속했습니다"));
    notifier.linkRestored(QDateTime::currentDateTime(), 2);

    QStringList told;
    for (const QList<QVariant>& n : notices)
        told << n.at(0).toString();
    QCOMPARE(told, titles);
    QCOMPARE(sounds, sound ? int(titles.size()) : 0);
    // The log holds everything, whatever is announced; the link's events came from the notifier.
    QTRY_COMPARE(ShownKinds(*f.view->eventLog()),
                 (QStringList{"link_restored", "joined", "stopped", "lost", "link_dropped"}));
}

void TestEventLog::placeKeptAcrossRestarts()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("ridewatch.ini"));
    {
        QMainWindow window;
        window.resize(1008, 729);
        window.setCentralWidget(new QWidget);
        auto* dock = new EventLogDock(&window);
        dock->placeIn(&window, ini);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Shown below the map the first time, with room for about five events: not squeezed to
        // its header, nor taking a third of the window from the map as the layout would give it.
        QCOMPARE(window.dockWidgetArea(dock), Qt::BottomDockWidgetArea);
        QVERIFY(dock->isVisible());
        const auto rowsShown = [dock] {
            return dock->table->viewport()->height() / dock->table->verticalHeader()->defaultSectionSize();
        };
        QTRY_VERIFY2(rowsShown() >= 4 && rowsShown() <= 6, qPrintable(QString::number(rowsShown())));
        window.addDockWidget(Qt::LeftDockWidgetArea, dock);
        dock->close();
        QVERIFY(dock->isHidden());
        // Ctrl+E on the window brings it back; closed again, it stays closed.
        QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier);
        QTRY_VERIFY(dock->isVisible());
        dock->close();
    }
    IniFile saved = IniFile::load(ini);
    QCOMPARE(saved.value(QStringLiteral("EVENTLOG"), QStringLiteral("VISIBLE")), QStringLiteral("0"));
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    auto* dock = new EventLogDock(&window);
    dock->placeIn(&window, ini);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.dockWidgetArea(dock), Qt::LeftDockWidgetArea);
    QVERIFY(dock->isHidden());
}

void TestEventLog::doubleClickCentresOnMember()
{
    MonitorFixture f;
    QVERIFY(f.loadRecorder());
    SetStaffRow(f.view->staffList, 0, {"", "김배달", kKim, "316500", "547200", "2026-12-16 14:00:00", "1"});
    f.view->eventLog()->setParent(nullptr);
    f.view->eventLog()->show();
    f.view->events()->showStaffEvent(Event(QDateTime::currentMSecsSinceEpoch(), "stopped", kKim, "김배달"));
    f.view->events()->showStaffEvent(Event(QDateTime::currentMSecsSinceEpoch(), "link_dropped"));
    QTableView* table = f.view->eventLog()->table;
    QVERIFY(QTest::qWaitForWindowExposed(f.view->eventLog()));
    QTRY_COMPARE(table->model()->rowCount(), 2);

    // The link's event has no member: nothing moves.
    doubleClick(table, 0);
    f.js(QStringLiteral("true"));
    QVERIFY(f.calls().isEmpty());
    doubleClick(table, 1);
    BROWSER_TRY_COMPARE(f.calls().value(0).toList(), f.centreCall(316500, 547200), 20000);
    delete f.view->eventLog();
}

void TestEventLog::doubleClickOnPastEventReplaysIt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.db"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 then = now - 20 * 60000;
    {
        HistoryRecorder recorder(path, Options());
        PositionReport r;
        r.phone = kKim;
        r.name = QStringLiteral("김배달");
        r.x = 316500;
        r.y = 547200;
        r.lon = 127.0;
        r.lat = 37.5;
        r.connected = true;
        for (qint64 t = now - 60 * 60000; t <= now; t += 5 * 60000) {
            r.t = t;
            recorder.record(r);
        }
    }
    MonitorFixture f;
    f.view->setHistoryFile(path);
    QVERIFY(f.loadRecorder());
    SetStaffRow(f.view->staffList, 0, {"", "김배달", kKim, "316500", "547200", "2026-12-16 14:00:00", "1"});
    ReplayPlayer* replay = f.view->past()->replay();
    QVERIFY(replay);
    QSignalSpy shown(replay, &ReplayPlayer::shown);
    f.view->events()->eventLogActivate(Event(then, "lost", kKim, "김배달"));
    QVERIFY(replay->active());
    BROWSER_TRY_VERIFY(!shown.isEmpty(), 20000);
    QCOMPARE(shown.first().at(0).toLongLong(), then);
    // While it runs, another past event moves it there.
    f.view->events()->eventLogActivate(Event(then + 60000, "stopped", kKim, "김배달"));
    QCOMPARE(replay->time(), then + 60000);
    replay->stop();
}

RIDEWATCH_BROWSER_TEST_MAIN(TestEventLog)
#include "tst_event_log.moc"
