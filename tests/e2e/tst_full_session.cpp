// One working day of the monitor, end to end: the real start-up path of the program in a
// temporary program folder, against a real ridewatch-sim (web service over HTTPS, map page,
// dispatch server) on loopback ports of the test's choosing, driven as an operator would.

#include "app/MonitorProgram.h"
#include "app/Tmainf.h"
#include "common/AppConfig.h"
#include "geo/GeoConv.h"
#include "staff/StaffListModel.h"
#include "monitor/ConnectionPanel.h"
#include "monitor/events/LinkNotifier.h"
#include "monitor/MonitorView.h"
#include "monitor/events/TrayStatus.h"
#include "platform/BrowserSetup.h"
#include "platform/CheckLamp.h"
#include "store/Dmf.h"
#include "store/IniFile.h"
#include "tests/common/ProjectVersion.h"
#include "tests/e2e/LoginSteps.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

namespace {

// The page's own report of its centre, "lng|lat" in the element xycenter.
QPointF pageCentre(QWebEngineView* view)
{
    const QStringList parts = EvalJs(view, QStringLiteral("document.getElementById('xycenter').value"))
                                  .toString()
                                  .split(QLatin1Char('|'));
    return parts.size() == 2 ? QPointF(parts[0].toDouble(), parts[1].toDouble()) : QPointF();
}

bool pageCentreNear(QWebEngineView* view, double lng, double lat)
{
    const QPointF c = pageCentre(view);
    return std::abs(c.x() - lng) < 1e-4 && std::abs(c.y() - lat) < 1e-4;
}

// The operator's Yes to the close question.
bool AnswerYesToClosing(QWidget* modal)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box || box->text() != QStringLiteral("정말로 종료합니까?"))
        return false;
    box->button(QMessageBox::Yes)->click();
    return true;
}

} // namespace

class FullSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void wholeWorkingDay();

private:
    bool simulatorReceived(const QString& prefix, int timeoutMs, QString* line = nullptr);
    void login(ModalOperator& op, bool withWrongPasswordFirst);
    MonitorView* view() const { return m_program->mainWindow()->view(); }

    QTemporaryDir m_dir;
    SimProcess m_sim;
    qsizetype m_consumed = 0;  // the simulator's output lines looked at by simulatorReceived
    std::unique_ptr<MonitorProgram> m_program;
    QStringList m_rememberedShown;  // ID, password and lamp the login dialog showed on restart
};

void FullSessionTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(SimExecutable()), "ridewatch-sim must be built");
    // The program folder holds the executable (its version note gives the caption) and its
    // own settings; no table files.
    QVERIFY(CopyProgramInto(m_dir.path()));
    // The simulator prints every line it receives, for simulatorReceived.
    QVERIFY2(StartSimulatorFor(m_sim, m_dir.path(), {QStringLiteral("--verbose")}),
             qPrintable(m_sim.lines().join(QLatin1Char('\n'))));

    QVERIFY(WriteProgramSettings(m_dir.path(), m_sim, "support_phone=1588-0000\n"));

    // A saved map centre the page must be centred on when it loads.
    QVERIFY(WriteSavedMapCentre(m_dir.path(), 315000, 549000));
}

void FullSessionTest::cleanupTestCase()
{
    m_program.reset();
    if (m_sim.process().state() != QProcess::NotRunning) {
        m_sim.command(QStringLiteral("quit"));
        if (!m_sim.process().waitForFinished(5000))
            m_sim.process().kill();
    }
}

// Looks for a line "recv <prefix>..." printed by the simulator after the last one found.
bool FullSessionTest::simulatorReceived(const QString& prefix, int timeoutMs, QString* line)
{
    const QString wanted = QStringLiteral("recv ") + prefix;
    return WaitUntil(
        [&] {
            const qsizetype seen = m_sim.mark();
            const QStringList lines = m_sim.lines();
            for (qsizetype i = m_consumed; i < seen; ++i) {
                if (!lines.at(i).startsWith(wanted))
                    continue;
                if (line)
                    *line = lines.at(i).mid(5).trimmed();
                m_consumed = i + 1;
                return true;
            }
            return false;
        },
        timeoutMs);
}

void FullSessionTest::login(ModalOperator& op, bool withWrongPasswordFirst)
{
    if (withWrongPasswordFirst) {
        op.expect(QStringLiteral("login dialog, wrong password"), TypeLoginAndEnter(QStringLiteral(" DEMO "), QStringLiteral("wrong"), false));
        op.expect(QStringLiteral("refusal message"), [](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            box->accept();
            return true;
        });
        op.expect(QStringLiteral("login dialog, right password"), TypeLoginAndEnter(QString(), QStringLiteral("demo1234"), true));
    } else {
        // The ID and, with 비밀번호저장 on, the password are remembered from the last
        // admission: Enter alone logs in.
        op.expect(QStringLiteral("login dialog, remembered ID"), [this](QWidget* modal) {
            auto* dialog = qobject_cast<Tloginf*>(modal);
            if (!dialog)
                return false;
            m_rememberedShown = {dialog->아이디->text(), dialog->비밀번호->text(),
                                 dialog->비밀번호저장->isChecked() ? QStringLiteral("lamp on") : QStringLiteral("lamp off")};
            // What is missing is typed, so the session goes on to the check of what was shown.
            if (dialog->아이디->text().isEmpty())
                QTest::keyClicks(dialog->아이디, QStringLiteral("demo"));
            if (dialog->비밀번호->text().isEmpty())
                QTest::keyClicks(dialog->비밀번호, QStringLiteral("demo1234"));
            QTest::keyClick(dialog->비밀번호, Qt::Key_Return);
            return true;
        });
    }
}

void FullSessionTest::wholeWorkingDay()
{
    const AppConfig config = AppConfig::load(m_dir.path());
    QCOMPARE(config.web_https_port, m_sim.httpsPort());
    const TGeoConv katecToWgs(GEO_BESSEL1984, GEO_KATEC, GEO_WGS84, GEO_GEOGRAPHIC);
    const TGeoConv wgsToKatec(GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC);

    auto* op = new ModalOperator(this);
    login(*op, true);

    // 1. The update check finds no description file (the simulator answers 404) and the
    //    login dialog opens about a second later.
    m_program = std::make_unique<MonitorProgram>(m_dir.path(), config);
    m_program->start();
    Tmainf* mainf = m_program->mainWindow();
    QVERIFY(mainf->isVisible());
    QVERIFY(!mainf->session.UpdateRunning);
    const QString version = ProjectVersion();
    QVERIFY2(!version.isEmpty(), "RIDEWATCH_SOURCE_DIR names the source folder");
    QCOMPARE(mainf->windowTitle(), Tmainf::designCaption() + QStringLiteral(" VER:") + version);

    // 2. A wrong password is refused with the refusal message; the right one admits.
    QVERIFY2(WaitUntil([&] { return op->idle(); }, 30000), qPrintable(op->pending()));
    QVERIFY(op->seenMessages.contains(QStringLiteral("인증실패|사용이 허용되지 않았습니다.")));
    QCOMPARE(mainf->session.LoginResult, QStringLiteral("1"));
    QCOMPARE(mainf->session.UserId, QStringLiteral("demo"));
    // The remembered password is sealed with a key of this run's own.
    QVERIFY(QFile::exists(qEnvironmentVariable("RIDEWATCH_KEY_DIR") + QStringLiteral("/key")));

    // 3. The map page loads and is centred on the saved centre.
    QWebEngineView* map = view()->mapWB();
    QVERIFY(map);
    double lng = 0, lat = 0;
    katecToWgs.Conv(315000, 549000, lng, lat);
    QVERIFY2(WaitUntil(
                 [&] {
                     const QJsonObject v = QJsonDocument::fromVariant(EvalJs(map, QStringLiteral("window.__view ? __view() : null"))).object();
                     // Within a few metres: the page snaps its centre to whole screen pixels.
                     return std::abs(v.value(QStringLiteral("lng")).toDouble() - lng) < 1e-4
                            && std::abs(v.value(QStringLiteral("lat")).toDouble() - lat) < 1e-4;
                 },
                 30000),
             qPrintable(QStringLiteral("map not centred on the saved centre %1 %2: %3").arg(lng, 0, 'g', 12).arg(lat, 0, 'g', 12).arg(EvalJs(map, QStringLiteral("JSON.stringify(__view())")).toString())));

    // 4. The CONN line reaches the simulator with the admitted ID; the panel turns blue.
    QVERIFY(simulatorReceived(QStringLiteral("CONN|demo|0||demo"), 15000));
    QVERIFY(WaitUntil([&] { return view()->연결상태->stateColor() == QColor(Qt::blue); }, 10000));

    // 5. The store appears; staff markers appear, move and disappear with ZM0001 lines; the
    //    list and the count follow.
    QVERIFY(WaitUntil([&] { return EvalJs(map, QStringLiteral("__store() !== null")).toBool(); }, 10000));
    auto riders = [&] { return EvalJs(map, QStringLiteral("JSON.stringify(__riders())")).toString(); };
    m_sim.command(QStringLiteral("send ZM0001|demo|0||01011112222|김민준|316000|550000|1"));
    m_sim.command(QStringLiteral("send ZM0001|demo|0||01033334444|이서연|314000|548000|1"));
    QVERIFY(WaitUntil([&] { return view()->직원수->text() == QStringLiteral("2 명"); }, 10000));
    QVERIFY(WaitUntil([&] { return riders().contains(QStringLiteral("김민준")) && riders().contains(QStringLiteral("이서연")); }, 10000));
    QCOMPARE(view()->staffList->text(0, 2), QStringLiteral("01011112222"));
    m_sim.command(QStringLiteral("send ZM0001|demo|0||01011112222|김민준|316500|550500|1"));
    double movedLng = 0, movedLat = 0;
    katecToWgs.Conv(316500, 550500, movedLng, movedLat);
    QVERIFY(WaitUntil([&] { return riders().contains(QString::number(movedLng, 'g', 12).left(10)); }, 10000));
    QCOMPARE(view()->staffList->text(0, 3), QStringLiteral("316500"));
    m_sim.command(QStringLiteral("send ZM0001|demo|0||01033334444|이서연|314000|548000|0"));
    QVERIFY(WaitUntil([&] { return !riders().contains(QStringLiteral("이서연")); }, 10000));
    QCOMPARE(view()->직원수->text(), QStringLiteral("1 명"));

    // 5b. The day's figures belong to the member: two ride a little at 54 km/h; one goes
    //     off-line and comes back with the distance ridden, the other's comes back after the
    //     restart below (from the history).
    auto ride = [&](const QString& who, qint64 x, qint64 y) {
        m_sim.command(QStringLiteral("send ZM0001|demo|0||%1|%2|%3|1").arg(who).arg(x).arg(y));
    };
    const QString kimPhone = QStringLiteral("01011112222|김민준");
    const QString parkPhone = QStringLiteral("01055556666|박지훈");
    for (int i = 0; i <= 8; ++i) {
        ride(kimPhone, 316500 + 15 * i, 550500);
        ride(parkPhone, 313000, 547000 + 15 * i);
        QTest::qWait(1000);
    }
    auto distanceOf = [&](const QString& phone) {
        const int row = view()->staffList->find(phone);
        return row < 0 ? -1.0 : view()->staffList->dayDistance(row);
    };
    QVERIFY(WaitUntil([&] { return distanceOf(QStringLiteral("01055556666")) > 50; }, 10000));
    const double kimRode = distanceOf(QStringLiteral("01011112222"));
    const double parkRode = distanceOf(QStringLiteral("01055556666"));
    QVERIFY2(kimRode > 50, qPrintable(QString::number(kimRode)));
    m_sim.command(QStringLiteral("send ZM0001|demo|0||%1|316620|550500|0").arg(kimPhone));
    QVERIFY(WaitUntil([&] { return view()->staffList->find(QStringLiteral("01011112222")) < 0; }, 10000));
    ride(kimPhone, 316620, 550500);
    QVERIFY(WaitUntil([&] { return distanceOf(QStringLiteral("01011112222")) >= 0; }, 10000));
    QCOMPARE(distanceOf(QStringLiteral("01011112222")), kimRode);

    // 6. The simulator's ZM0080 request gets an answer with the map centre. The answer carries
    //    the centre the page last reported, so the operator's centre check comes first.
    QTest::mouseClick(view()->중심좌표확인, Qt::LeftButton);
    QVERIFY(WaitUntil([&] { return view()->edtLng->text().toDouble() > 100; }, 10000));
    double cx = 0, cy = 0;
    wgsToKatec.Conv(view()->edtLng->text().toDouble(), view()->edtLat->text().toDouble(), cx, cy);
    m_sim.command(QStringLiteral("zm0080"));
    QString answer;
    QVERIFY(simulatorReceived(QStringLiteral("ZM0080|demo|1||"), 10000, &answer));
    const QStringList parts = answer.split(QLatin1Char('|'));
    QCOMPARE(parts.size(), 6);
    QVERIFY2(std::abs(parts[4].toLongLong() - qint64(cx)) <= 1, qPrintable(answer));
    QVERIFY2(std::abs(parts[5].toLongLong() - qint64(cy)) <= 1, qPrintable(answer));

    // 7. The simulator drops the link: red, then reconnected and accepted again. The operator
    //    is told of both outside the window (no tray offscreen: the notices go to nobody).
    QSignalSpy notices(mainf->linkNotifier(), &LinkNotifier::notice);
    m_sim.command(QStringLiteral("drop"));
    QVERIFY(WaitUntil([&] { return view()->연결상태->stateColor() == QColor(Qt::red); }, 10000));
    QVERIFY(simulatorReceived(QStringLiteral("CONN|demo|0||demo"), 15000));
    QVERIFY(WaitUntil([&] { return view()->연결상태->stateColor() == QColor(Qt::blue); }, 10000));
    QCOMPARE(view()->연결상태->text(), QStringLiteral("서버연결"));
    QCOMPARE(notices.size(), 2);
    QCOMPARE(notices[0][0].toString(), QStringLiteral("서버연결 끊김"));
    QCOMPARE(notices[1][0].toString(), QStringLiteral("서버연결 복구"));
    QCOMPARE(mainf->linkNotifier()->toolTip(), QStringLiteral("ridewatch — ") + view()->직원수->text());
    QCOMPARE(mainf->tray()->icon(), nullptr);

    // 8. A position saved with 위치선택 and a number survives a restart of the program.
    //    The store centring of the reconnect goes out first, so it cannot overtake this one.
    view()->bridge()->flushBatch();
    EvalJs(map, QStringLiteral("setCenterPoint('127.05', '37.55', '')"));
    QVERIFY(WaitUntil([&] { return pageCentreNear(map, 127.05, 37.55); }, 10000));
    const QPointF savedCentre = pageCentre(map);
    QTest::mouseClick(view()->위치선택, Qt::LeftButton);
    QVERIFY(view()->positionArmed());
    QTest::mouseClick(view()->위치3, Qt::LeftButton);
    QVERIFY(WaitUntil([&] { return !view()->positionArmed(); }, 10000));
    const SavedPosition saved = m_program->dataModule()->SaveMapArray[3];
    double sx = 0, sy = 0;
    wgsToKatec.Conv(savedCentre.x(), savedCentre.y(), sx, sy);
    QVERIFY(std::abs(saved.MAXX - qint64(sx)) <= 1 && std::abs(saved.MAXY - qint64(sy)) <= 1);

    // Closing asks the question; Yes ends the program.
    op->expect(QStringLiteral("close question"), AnswerYesToClosing);
    QTest::mouseClick(view()->종료, Qt::LeftButton);
    QVERIFY(WaitUntil([&] { return !mainf->isVisible(); }, 10000));
    QVERIFY(op->seenMessages.contains(QStringLiteral("배달관제모니터|정말로 종료합니까?")));
    m_program.reset();

    login(*op, false);
    m_program = std::make_unique<MonitorProgram>(m_dir.path(), config);
    m_program->start();
    QVERIFY2(WaitUntil([&] { return op->idle(); }, 30000), qPrintable(op->pending()));
    QCOMPARE(m_rememberedShown, (QStringList{QStringLiteral("demo"), QStringLiteral("demo1234"), QStringLiteral("lamp on")}));
    QCOMPARE(m_program->mainWindow()->session.LoginResult, QStringLiteral("1"));
    QCOMPARE(m_program->dataModule()->SaveMapArray[3].MAXX, saved.MAXX);
    QCOMPARE(m_program->dataModule()->SaveMapArray[3].MAXY, saved.MAXY);
    map = view()->mapWB();
    QVERIFY(simulatorReceived(QStringLiteral("CONN|demo|0||demo"), 15000));
    // The rider of 5b reports again: the day so far came back from the history.
    ride(parkPhone, 313000, 547120);
    QVERIFY(WaitUntil([&] { return !view()->staffList->daySeedPending() && distanceOf(QStringLiteral("01055556666")) >= 0; },
                      30000));
    QVERIFY2(std::abs(distanceOf(QStringLiteral("01055556666")) - parkRode) <= parkRode * 0.01,
             qPrintable(QStringLiteral("%1 m after the restart, %2 m before").arg(distanceOf(QStringLiteral("01055556666"))).arg(parkRode)));
    QVERIFY(WaitUntil([&] { return EvalJs(map, QStringLiteral("typeof __view === 'function'")).toBool(); }, 30000));
    QTest::mouseClick(view()->위치3, Qt::LeftButton);
    QVERIFY(WaitUntil([&] {
        const QJsonObject v = QJsonDocument::fromVariant(EvalJs(map, QStringLiteral("__view()"))).object();
        return std::abs(v.value(QStringLiteral("lng")).toDouble() - 127.05) < 1e-4;
    }, 10000));

    // 9. Closing asks the question; on Yes the settings file holds the map centre the page
    //    reported, and the session ends. Yes is pressed at once: closing waits for the page.
    EvalJs(map, QStringLiteral("setCenterPoint('127.1', '37.5', '')"));
    QVERIFY(WaitUntil([&] { return pageCentreNear(map, 127.1, 37.5); }, 10000));
    const QPointF finalCentre = pageCentre(map);
    op->expect(QStringLiteral("close question"), AnswerYesToClosing);
    mainf = m_program->mainWindow();
    mainf->close();
    QVERIFY(WaitUntil([&] { return !mainf->isVisible(); }, 10000));
    m_program.reset();
    double ex = 0, ey = 0;
    wgsToKatec.Conv(finalCentre.x(), finalCentre.y(), ex, ey);
    const IniFile ini = IniFile::load(FindSettingsFile(m_dir.path()));
    QVERIFY(std::abs(ini.value(QStringLiteral("MAP"), QStringLiteral("MINX"), QString()).toLongLong() - qint64(ex)) <= 1);
    QVERIFY(std::abs(ini.value(QStringLiteral("MAP"), QStringLiteral("MINY"), QString()).toLongLong() - qint64(ey)) <= 1);
    QCOMPARE(ini.value(QStringLiteral("SAVEMAP3"), QStringLiteral("MAXX"), QString()).toLongLong(), qint64(saved.MAXX));

    // Nothing left running: the simulator ends on request and the monitor has no window.
    m_sim.command(QStringLiteral("quit"));
    QVERIFY(m_sim.process().waitForFinished(10000));
    const QWidgetList windows = QApplication::topLevelWidgets();
    QVERIFY(std::none_of(windows.cbegin(), windows.cend(), [](QWidget* w) { return w->isVisible(); }));
}

// The session logs in with 비밀번호저장 on: see RunEndToEndTest for where what it keeps goes.
int main(int argc, char* argv[])
{
    return RunEndToEndTest<FullSessionTest>(argc, argv);
}

#include "tst_full_session.moc"
