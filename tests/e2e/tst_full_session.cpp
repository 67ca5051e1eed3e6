// One working day of the monitor, end to end: the real start-up path of the program in a
// temporary program folder, against a real ridewatch-sim (web service over HTTPS, map page,
// dispatch server) on loopback ports of the test's choosing, driven as an operator would.

#include "app/MonitorProgram.h"
#include "app/Tmainf.h"
#include "common/AppConfig.h"
#include "geo/GeoConv.h"
#include "staff/StaffListModel.h"
#include "login/Tloginf.h"
#include "monitor/ConnectionPanel.h"
#include "monitor/events/LinkNotifier.h"
#include "monitor/MonitorView.h"
#include "monitor/events/TrayStatus.h"
#include "platform/BrowserSetup.h"
#include "platform/CheckLamp.h"
#include "store/Dmf.h"
#include "store/IniFile.h"
#include "tests/common/ProjectVersion.h"
#include "tests/monitor/BrowserTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <functional>

namespace {

// Runs the operator's answers to modal windows. A modal window runs its own event loop
// inside whatever handler opened it, so the test cannot act on it from its own code path:
// a polling timer does, and each action is posted on its own so that the modal windows it
// opens in turn are seen by the next poll.
class ModalOperator : public QObject {
public:
    using Step = std::function<bool(QWidget* modal)>;  // true: acted on this window

    explicit ModalOperator(QObject* parent) : QObject(parent)
    {
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }
    void expect(const QString& what, Step step) { m_steps.append({what, std::move(step)}); }
    bool idle() const { return m_steps.isEmpty() && !m_posted; }
    QString pending() const { return m_steps.isEmpty() ? QString() : m_steps.first().first; }
    QStringList seenMessages;

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (qEnvironmentVariableIsSet("E2E_DEBUG"))
            qInfo("poll modal=%s posted=%d steps=%d last=%p", modal ? modal->metaObject()->className() : "-", m_posted,
                  int(m_steps.size()), static_cast<void*>(m_lastActedOn.data()));
        if (!modal || m_posted || m_steps.isEmpty())
            return;
        // The window last acted on is acted on again only after another one was in front
        // (the login dialog comes back after its refusal message).
        if (modal == m_lastActedOn)
            return;
        m_lastActedOn = nullptr;
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            seenMessages.append(box->windowTitle() + QLatin1Char('|') + box->text());
        m_posted = true;
        QPointer<QWidget> target(modal);
        QTimer::singleShot(0, this, [this, target] {
            m_posted = false;
            if (!target || m_steps.isEmpty())
                return;
            const auto step = m_steps.takeFirst();
            m_lastActedOn = target;
            // The step may open further modal windows and wait in them; the timer goes on
            // polling meanwhile.
            if (!step.second(target)) {
                m_steps.prepend(step);
                m_lastActedOn = target;
            }
        });
    }

    QTimer m_timer;
    QList<QPair<QString, Step>> m_steps;
    QPointer<QWidget> m_lastActedOn;
    bool m_posted = false;
};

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
    void startSimulator();
    void sendToSimulator(const QString& command);
    bool simulatorReceived(const QString& prefix, int timeoutMs, QString* line = nullptr);
    void login(ModalOperator& op, bool withWrongPasswordFirst);
    MonitorView* view() const { return m_program->mainWindow()->view(); }

    QTemporaryDir m_dir;
    QProcess m_sim;
    QByteArray m_simOutput;
    int m_consumed = 0;
    int m_httpPort = 0, m_httpsPort = 0, m_dispatchPort = 0;
    std::unique_ptr<MonitorProgram> m_program;
    QStringList m_rememberedShown;  // ID, password and lamp the login dialog showed on restart
};

void FullSessionTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString binDir = qEnvironmentVariable("RIDEWATCH_BIN_DIR");
    QVERIFY2(QFile::exists(binDir + QStringLiteral("/ridewatch-sim")), "ridewatch-sim must be built");
    // The program folder holds the executable (its version note gives the caption) and its
    // own settings; no table files.
    QVERIFY(QFile::copy(binDir + QStringLiteral("/ridewatch"), m_dir.filePath(QStringLiteral("ridewatch"))));
    startSimulator();

    QFile conf(m_dir.filePath(QStringLiteral("ridewatch.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(QStringLiteral("[settings]\nweb_host=127.0.0.1\nweb_http_port=%1\nweb_https_port=%2\n"
                              "ca_file=%3\nsupport_phone=1588-0000\ndispatch_port=%4\n")
                   .arg(m_httpPort)
                   .arg(m_httpsPort)
                   .arg(m_dir.filePath(QStringLiteral("sim-ca.pem")))
                   .arg(m_dispatchPort)
                   .toUtf8());
    conf.close();

    // A saved map centre the page must be centred on when it loads.
    QFile ini(m_dir.filePath(QStringLiteral("ridewatch.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[MAP]\r\nMINX=315000\r\nMINY=549000\r\nMAXX=315000\r\nMAXY=549000\r\n");
    ini.close();
}

void FullSessionTest::startSimulator()
{
    m_sim.setProgram(qEnvironmentVariable("RIDEWATCH_BIN_DIR") + QStringLiteral("/ridewatch-sim"));
    // Port 0: the simulator listens where the system puts it and reports the ports.
    m_sim.setArguments({QStringLiteral("--http-port"), QStringLiteral("0"),
                        QStringLiteral("--https-port"), QStringLiteral("0"),
                        QStringLiteral("--dispatch-port"), QStringLiteral("0"),
                        QStringLiteral("--ca-out"), m_dir.filePath(QStringLiteral("sim-ca.pem")),
                        QStringLiteral("--staff"), QStringLiteral("0"),
                        QStringLiteral("--no-random-requests"), QStringLiteral("--verbose")});
    m_sim.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_sim, &QProcess::readyRead, this, [this] { m_simOutput += m_sim.readAll(); });
    m_sim.start();
    QVERIFY(m_sim.waitForStarted());
    const QRegularExpression ready(QStringLiteral("^ready http=(\\d+) https=(\\d+) dispatch=(\\d+)$"),
                                   QRegularExpression::MultilineOption);
    QRegularExpressionMatch match;
    QVERIFY2(WaitUntil([&] { return (match = ready.match(QString::fromUtf8(m_simOutput))).hasMatch(); }, 20000),
             m_simOutput.constData());
    m_httpPort = match.captured(1).toInt();
    m_httpsPort = match.captured(2).toInt();
    m_dispatchPort = match.captured(3).toInt();
}

void FullSessionTest::cleanupTestCase()
{
    m_program.reset();
    if (m_sim.state() != QProcess::NotRunning) {
        sendToSimulator(QStringLiteral("quit"));
        if (!m_sim.waitForFinished(5000))
            m_sim.kill();
    }
}

void FullSessionTest::sendToSimulator(const QString& command)
{
    m_sim.write(command.toUtf8() + '\n');
    m_sim.waitForBytesWritten(1000);
}

// Looks for a line "recv <prefix>..." printed by the simulator after the last one found.
bool FullSessionTest::simulatorReceived(const QString& prefix, int timeoutMs, QString* line)
{
    const QByteArray wanted = "recv " + prefix.toUtf8();
    return WaitUntil(
        [&] {
            const int at = m_simOutput.indexOf(wanted, m_consumed);
            if (at < 0)
                return false;
            const int end = m_simOutput.indexOf('\n', at);
            if (end < 0)
                return false;
            if (line)
                *line = QString::fromUtf8(m_simOutput.mid(at + 5, end - at - 5)).trimmed();
            m_consumed = end;
            return true;
        },
        timeoutMs);
}

void FullSessionTest::login(ModalOperator& op, bool withWrongPasswordFirst)
{
    auto typeAndEnter = [](const QString& id, const QString& password, bool remember) {
        return [id, password, remember](QWidget* modal) {
            auto* dialog = qobject_cast<Tloginf*>(modal);
            if (!dialog)
                return false;
            if (!id.isNull()) {
                dialog->아이디->clear();
                QTest::keyClicks(dialog->아이디, id);
            }
            dialog->비밀번호->clear();
            if (remember && !dialog->비밀번호저장->isChecked())
                QTest::mouseClick(dialog->비밀번호저장, Qt::LeftButton);
            QTest::keyClicks(dialog->비밀번호, password);
            QTest::keyClick(dialog->비밀번호, Qt::Key_Return);
            return true;
        };
    };
    if (withWrongPasswordFirst) {
        op.expect(QStringLiteral("login dialog, wrong password"), typeAndEnter(QStringLiteral(" DEMO "), QStringLiteral("wrong"), false));
        op.expect(QStringLiteral("refusal message"), [](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            box->accept();
            return true;
        });
        op.expect(QStringLiteral("login dialog, right password"), typeAndEnter(QString(), QStringLiteral("demo1234"), true));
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
    QCOMPARE(config.web_https_port, m_httpsPort);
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
    sendToSimulator(QStringLiteral("send ZM0001|demo|0||01011112222|김민준|316000|550000|1"));
    sendToSimulator(QStringLiteral("send ZM0001|demo|0||01033334444|이서연|314000|548000|1"));
    QVERIFY(WaitUntil([&] { return view()->직원수->text() == QStringLiteral("2 명"); }, 10000));
    QVERIFY(WaitUntil([&] { return riders().contains(QStringLiteral("김민준")) && riders().contains(QStringLiteral("이서연")); }, 10000));
    QCOMPARE(view()->staffList->text(0, 2), QStringLiteral("01011112222"));
    sendToSimulator(QStringLiteral("send ZM0001|demo|0||01011112222|김민준|316500|550500|1"));
    double movedLng = 0, movedLat = 0;
    katecToWgs.Conv(316500, 550500, movedLng, movedLat);
    QVERIFY(WaitUntil([&] { return riders().contains(QString::number(movedLng, 'g', 12).left(10)); }, 10000));
    QCOMPARE(view()->staffList->text(0, 3), QStringLiteral("316500"));
    sendToSimulator(QStringLiteral("send ZM0001|demo|0||01033334444|이서연|314000|548000|0"));
    QVERIFY(WaitUntil([&] { return !riders().contains(QStringLiteral("이서연")); }, 10000));
    QCOMPARE(view()->직원수->text(), QStringLiteral("1 명"));

    // 6. The simulator's ZM0080 request gets an answer with the map centre. The answer carries
    //    the centre the page last reported, so the operator's centre check comes first.
    QTest::mouseClick(view()->중심좌표확인, Qt::LeftButton);
    QVERIFY(WaitUntil([&] { return view()->edtLng->text().toDouble() > 100; }, 10000));
    double cx = 0, cy = 0;
    wgsToKatec.Conv(view()->edtLng->text().toDouble(), view()->edtLat->text().toDouble(), cx, cy);
    sendToSimulator(QStringLiteral("zm0080"));
    QString answer;
    QVERIFY(simulatorReceived(QStringLiteral("ZM0080|demo|1||"), 10000, &answer));
    const QStringList parts = answer.split(QLatin1Char('|'));
    QCOMPARE(parts.size(), 6);
    QVERIFY2(std::abs(parts[4].toLongLong() - qint64(cx)) <= 1, qPrintable(answer));
    QVERIFY2(std::abs(parts[5].toLongLong() - qint64(cy)) <= 1, qPrintable(answer));

    // 7. The simulator drops the link: red, then reconnected and accepted again. The operator
    //    is told of both outside the window (no tray offscreen: the notices go to nobody).
    QSignalSpy notices(mainf->linkNotifier(), &LinkNotifier::notice);
    sendToSimulator(QStringLiteral("drop"));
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
    sendToSimulator(QStringLiteral("quit"));
    QVERIFY(m_sim.waitForFinished(10000));
    const QWidgetList windows = QApplication::topLevelWidgets();
    QVERIFY(std::none_of(windows.cbegin(), windows.cend(), [](QWidget* w) { return w->isVisible(); }));
}

int main(int argc, char* argv[])
{
    // The session logs in with 비밀번호저장 on: the password's key, and whatever else the
    // program or the browser keeps per user, go to folders of this run, never the user's own
    // home folder or secret store.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const QByteArray root = QFile::encodeName(home.path());
    qputenv("HOME", root);
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_STATE_HOME", root + "/state");
    qputenv("RIDEWATCH_KEY_DIR", root + "/keys");
    qputenv("RIDEWATCH_NO_SECRET_STORE", "1");
    PrepareBrowserEnvironment(0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    FullSessionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_full_session.moc"
