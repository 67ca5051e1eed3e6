// The main window's session flow in-process: the update check's outcome decides the login,
// the login's outcome decides the end, and closing asks only while someone is logged in.
// Modal windows are answered by a polling operator, since each runs its own event loop
// inside the handler that opened it.

#include "app/MonitorProgram.h"
#include "app/Tmainf.h"
#include "common/AppConfig.h"
#include "common/FileLocations.h"
#include "common/QueryLog.h"
#include "login/Tloginf.h"
#include "monitor/MonitorView.h"
#include "platform/BrowserSetup.h"
#include "store/Dmf.h"
#include "tests/common/ClosedPort.h"
#include "tests/common/ProjectVersion.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

const QString kCaption = QStringLiteral("업소 자율배차 직원 관제 모니터");
const QString kSupportPhone = QStringLiteral("1588-0000");

// Web service ports where nothing listens: the update check cannot connect.
AppConfig closedPortConfig()
{
    static ClosedPort closed;  // held for the whole run
    AppConfig config;
    config.web_host = QStringLiteral("127.0.0.1");
    config.web_http_port = closed.port();
    config.web_https_port = config.web_http_port;
    config.support_phone = kSupportPhone;
    return config;
}

QSqlQuery memoryQuery()
{
    return QSqlQuery(QSqlDatabase::database(QStringLiteral("MEMORY")));
}

// Three staff rows, two of them connected.
void fillStaff()
{
    QSqlQuery q = memoryQuery();
    q.exec(QStringLiteral("DELETE FROM OFFICEMAN"));
    const QList<QStringList> rows = {{"01011112222", "김민준", "1"}, {"01033334444", "이서연", "1"}, {"01055556666", "박지호", "0"}};
    for (const QStringList& r : rows) {
        q.prepare(QStringLiteral("INSERT INTO OFFICEMAN (직원전화, 직원이름, 접속시간, X, Y, 접속여부) "
                                 "VALUES (?, ?, '10:00:00', '316000', '550000', ?)"));
        q.addBindValue(r.at(0));
        q.addBindValue(r.at(1));
        q.addBindValue(r.at(2));
        if (!q.exec())
            qWarning("staff row not written");
    }
}

// "phone=state" of every staff row, by phone.
QStringList staffStates()
{
    QSqlQuery q = memoryQuery();
    q.exec(QStringLiteral("SELECT 직원전화, 접속여부 FROM OFFICEMAN ORDER BY 직원전화"));
    QStringList out;
    while (q.next())
        out.append(q.value(0).toString() + QLatin1Char('=') + q.value(1).toString());
    return out;
}

const QStringList kStaffBefore = {"01011112222=1", "01033334444=1", "01055556666=0"};

// Answers each modal window once, in the order they appear: the login dialog with onLogin
// (cancel by default), message boxes with the next of answers (their escape or only button
// when none is left). Each action is posted on its own so the poll goes on while a window
// that the action opens waits in its own loop.
class ModalOperator : public QObject {
public:
    explicit ModalOperator(QObject* parent = nullptr) : QObject(parent)
    {
        m_clock.start();
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    std::function<void(Tloginf*)> onLogin = [](Tloginf* d) { d->취소버튼->click(); };
    QList<QMessageBox::StandardButton> answers;
    // "login" for the login dialog; "title|text|buttons" for a message box.
    QStringList seen;
    qint64 loginSeenAfterMs = -1;
    void restartClock() { m_clock.restart(); }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || m_posted || modal == m_last)
            return;
        m_posted = true;
        QPointer<QWidget> target(modal);
        QTimer::singleShot(0, this, [this, target] {
            m_posted = false;
            if (!target)
                return;
            m_last = target;
            act(target);
        });
    }

    void act(QWidget* modal)
    {
        if (auto* login = qobject_cast<Tloginf*>(modal)) {
            seen.append(QStringLiteral("login"));
            if (loginSeenAfterMs < 0)
                loginSeenAfterMs = m_clock.elapsed();
            onLogin(login);
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            seen.append(QString::fromLatin1(modal->metaObject()->className()));
            modal->close();
            return;
        }
        seen.append(box->windowTitle() + QLatin1Char('|') + box->text() + QLatin1Char('|')
                    + QString::number(int(box->standardButtons())));
        QAbstractButton* button = nullptr;
        if (!answers.isEmpty())
            button = box->button(answers.takeFirst());
        if (!button)
            button = box->escapeButton();
        if (!button && box->buttons().size() == 1)
            button = box->buttons().first();
        if (button)
            button->click();
        else
            box->reject();
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    QPointer<QWidget> m_last;
    bool m_posted = false;
};

// A main window over a data module in a temporary program folder, built in the program's
// order, without the first show (so no update check runs unless a test asks for it).
struct MainWindowRig {
    QTemporaryDir dir;
    AppConfig config = closedPortConfig();
    std::unique_ptr<Tmainf> mainf;
    std::unique_ptr<Tdmf> dmf;

    MainWindowRig()
    {
        mainf = std::make_unique<Tmainf>(dir.path(), config);
        dmf = std::make_unique<Tdmf>(dir.path());
        dmf->DataModuleCreate();
        mainf->AttachDataModule(dmf.get());
        fillStaff();
    }
    ~MainWindowRig()
    {
        mainf.reset();
        dmf.reset();
    }
};

// The login message: lines of the instruction, whatever line break joins them.
QStringList lines(const QString& text)
{
    return text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
}

} // namespace

class TestSessionFlow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void failedUpdateCheckOffersTheLoginASecondLater();
    void systemWideInstallLeavesUpdatesAndFilesToTheSystem();
    void unloadableTableFileIsShownAndTheMonitorRunsOn();
    void loginEndsTheProgramUnlessAdmitted_data();
    void loginEndsTheProgramUnlessAdmitted();
    void closingBeforeTheLoginTimerFires();
    void closingWithoutAQuestion_data();
    void closingWithoutAQuestion();
    void closeQuestionWhileLoggedIn_data();
    void closeQuestionWhileLoggedIn();
    void updateStatusDecidesTheLogin_data();
    void updateStatusDecidesTheLogin();
    void captionCarriesTheProgramFileVersion_data();
    void captionCarriesTheProgramFileVersion();

private:
    // A program folder holding a copy of the ridewatch executable.
    bool makeProgramFolder(QTemporaryDir& dir);
};

void TestSessionFlow::initTestCase()
{
    // Closing the main window must not end the test's own event loops.
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY2(QFile::exists(qEnvironmentVariable("RIDEWATCH_BIN_DIR") + QStringLiteral("/ridewatch")),
             "the ridewatch executable must be built");
    QVERIFY(!ProjectVersion().isEmpty());
}

bool TestSessionFlow::makeProgramFolder(QTemporaryDir& dir)
{
    return dir.isValid()
        && QFile::copy(qEnvironmentVariable("RIDEWATCH_BIN_DIR") + QStringLiteral("/ridewatch"),
                       dir.filePath(QStringLiteral("ridewatch")));
}

void TestSessionFlow::failedUpdateCheckOffersTheLoginASecondLater()
{
    QTemporaryDir dir;
    QVERIFY(makeProgramFolder(dir));
    ModalOperator op;
    MonitorProgram program(dir.path(), closedPortConfig());
    program.start();
    op.restartClock();
    Tmainf* mainf = program.mainWindow();

    // The check ran to its end inside the first show: no connection, so the login is offered
    // by the one-shot timer, not at once.
    QCOMPARE(mainf->windowTitle(), kCaption + QStringLiteral(" VER:") + ProjectVersion());
    QVERIFY(mainf->isVisible());
    QVERIFY(!mainf->session.UpdateRunning);
    QVERIFY(mainf->Timer_Login->isActive());
    QVERIFY(mainf->Timer_Login->isSingleShot());
    QCOMPARE(mainf->Timer_Login->interval(), 1000);
    QVERIFY(!QApplication::activeModalWidget());

    // Cancel: the program ends without a message.
    QTRY_VERIFY_WITH_TIMEOUT(!mainf->isVisible(), 15000);
    QCOMPARE(op.seen, QStringList{QStringLiteral("login")});
    QVERIFY2(op.loginSeenAfterMs >= 700, qPrintable(QString::number(op.loginSeenAfterMs)));
    QCOMPARE(mainf->session.LoginResult, QStringLiteral("-1"));
    QVERIFY(!mainf->Timer_Login->isActive());
}

void TestSessionFlow::systemWideInstallLeavesUpdatesAndFilesToTheSystem()
{
    QTemporaryDir dir;
    QVERIFY(makeProgramFolder(dir));
    QTemporaryDir home;
    const FileLocations locations = FileLocations::systemWide(
        dir.path(), UserFolders{home.filePath(QStringLiteral("config")), home.filePath(QStringLiteral("state"))},
        home.filePath(QStringLiteral("etc")));
    QVERIFY(locations.makeWritableFolders());
    // A web service that would take the update check: nothing may reach it.
    QTcpServer web;
    QVERIFY(web.listen(QHostAddress::LocalHost, 0));
    int requests = 0;
    connect(&web, &QTcpServer::newConnection, this, [&] { ++requests; });
    AppConfig config = closedPortConfig();
    config.web_http_port = web.serverPort();
    config.web_https_port = web.serverPort();

    ModalOperator op;
    MonitorProgram program(locations, config);
    program.start();
    Tmainf* mainf = program.mainWindow();
    // The check ended at once, as without a description file: the login follows as usual.
    QVERIFY(!mainf->WebUpdate1);
    QVERIFY(!mainf->session.UpdateRunning);
    QVERIFY(mainf->Timer_Login->isActive());
    QCOMPARE(LogDirectory(), locations.logDir);

    QTRY_VERIFY_WITH_TIMEOUT(!mainf->isVisible(), 15000);
    QCOMPARE(op.seen, QStringList{QStringLiteral("login")});
    QCOMPARE(requests, 0);
    // The login dialog made the settings file in the user's folder, none beside the program.
    QVERIFY(QFile::exists(QDir(locations.settingsDir).filePath(QStringLiteral("ridewatch.ini"))));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("ridewatch")});
}

void TestSessionFlow::unloadableTableFileIsShownAndTheMonitorRunsOn()
{
    QTemporaryDir dir;
    QVERIFY(makeProgramFolder(dir));
    {
        QFile table(dir.filePath(QStringLiteral("SQLMTSetup.bin")));
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write(QByteArray(4096, 'x'));  // long enough to be read, no database
    }
    ModalOperator op;
    MonitorProgram program(dir.path(), closedPortConfig());
    program.start();
    Tmainf* mainf = program.mainWindow();

    // The engine's message, answered, and then the usual start: the window, the update
    // check and the login on its way.
    QCOMPARE(op.seen.size(), 1);
    const QStringList parts = op.seen.at(0).split(QLatin1Char('|'));
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts.at(0), QStringLiteral("ridewatch"));
    QVERIFY2(parts.at(1).contains(QStringLiteral("not a database")), qPrintable(parts.at(1)));
    QCOMPARE(parts.at(2).toInt(), int(QMessageBox::Ok));
    QVERIFY(mainf->isVisible());
    QVERIFY(!mainf->session.UpdateRunning);
    QVERIFY(mainf->Timer_Login->isActive());
    QVERIFY(!program.dataModule()->tablesOpen());
    QVERIFY(mainf->close());
}

void TestSessionFlow::loginEndsTheProgramUnlessAdmitted_data()
{
    QTest::addColumn<QString>("how");  // "cancel", "done": closed past its buttons, "accept"
    QTest::addColumn<QString>("mapUrl");
    QTest::addColumn<QString>("loginResult");
    QTest::addColumn<bool>("message");
    QTest::newRow("cancel, short map address") << "cancel" << "http://ab" << "-1" << false;
    QTest::newRow("cancel, no map address") << "cancel" << "" << "-1" << false;
    QTest::newRow("closed, 9 characters") << "done" << "http://ab" << "0" << true;
    QTest::newRow("closed, no map address") << "done" << "" << "0" << true;
    QTest::newRow("closed, 10 characters") << "done" << "http://abc" << "0" << false;
    QTest::newRow("closed, long map address") << "done" << "http://127.0.0.1/map.html" << "0" << false;
    QTest::newRow("accepted without admission, 9 characters") << "accept" << "http://ab" << "0" << true;
}

void TestSessionFlow::loginEndsTheProgramUnlessAdmitted()
{
    QFETCH(QString, how);
    QFETCH(QString, mapUrl);
    QFETCH(QString, loginResult);
    QFETCH(bool, message);

    MainWindowRig rig;
    rig.mainf->show();
    rig.mainf->session.UpdateRunning = false;
    rig.mainf->session.MapUrl = mapUrl;
    ModalOperator op;
    op.onLogin = [how](Tloginf* d) {
        if (how == QLatin1String("cancel"))
            d->취소버튼->click();
        else if (how == QLatin1String("accept"))
            d->accept();
        else
            d->done(QDialog::Rejected);
    };
    rig.mainf->Timer_Login->start(0);  // its second is tested on its own above

    QTRY_VERIFY_WITH_TIMEOUT(!rig.mainf->isVisible(), 15000);
    QCOMPARE(rig.mainf->session.LoginResult, loginResult);
    QVERIFY(!rig.mainf->view()->mapWB());  // no map page for a session that never began
    QVERIFY(op.seen.size() >= 1);
    QCOMPARE(op.seen.first(), QStringLiteral("login"));
    if (!message) {
        QCOMPARE(op.seen.size(), 1);
        return;
    }
    QCOMPARE(op.seen.size(), 2);
    const QStringList parts = op.seen.at(1).split(QLatin1Char('|'));
    QCOMPARE(parts.at(0), QStringLiteral("인증실패"));
    QCOMPARE(lines(parts.at(1)),
             (QStringList{QStringLiteral("지도 데이터를 정상적으로 가져올 수 없습니다."),
                          kSupportPhone + QStringLiteral(" 로 문의바랍니다.")}));
    QCOMPARE(parts.at(2).toInt(), int(QMessageBox::Ok));
    // The staff table is not touched by a session that never began.
    QCOMPARE(staffStates(), kStaffBefore);
}

void TestSessionFlow::closingBeforeTheLoginTimerFires()
{
    QTemporaryDir dir;
    QVERIFY(makeProgramFolder(dir));
    ModalOperator op;
    MonitorProgram program(dir.path(), closedPortConfig());
    program.start();
    fillStaff();
    Tmainf* mainf = program.mainWindow();
    QVERIFY(mainf->Timer_Login->isActive());

    QVERIFY(mainf->close());
    QVERIFY(!mainf->isVisible());
    // The pending login must not come back over a closed window: its timer is stopped.
    QVERIFY(!mainf->Timer_Login->isActive());
    QTest::qWait(200);
    QCOMPARE(op.seen, QStringList());
    QCOMPARE(staffStates(), kStaffBefore);
}

void TestSessionFlow::closingWithoutAQuestion_data()
{
    QTest::addColumn<bool>("updateRunning");
    QTest::addColumn<QString>("loginResult");
    QTest::newRow("login pending") << false << "0";
    QTest::newRow("never logged in") << false << "";
    QTest::newRow("cancelled") << false << "-1";
    QTest::newRow("refused verdict") << false << "사용불가";
    QTest::newRow("update found, no login") << true << "0";
    QTest::newRow("update running while logged in") << true << "1";
}

void TestSessionFlow::closingWithoutAQuestion()
{
    QFETCH(bool, updateRunning);
    QFETCH(QString, loginResult);
    MainWindowRig rig;
    rig.mainf->show();
    rig.mainf->session.UpdateRunning = updateRunning;
    rig.mainf->session.LoginResult = loginResult;
    ModalOperator op;
    op.answers = {QMessageBox::No};  // should a question come after all, keep the window

    QVERIFY(rig.mainf->close());
    QVERIFY(!rig.mainf->isVisible());
    QCOMPARE(op.seen, QStringList());
    QCOMPARE(staffStates(), kStaffBefore);
}

void TestSessionFlow::closeQuestionWhileLoggedIn_data()
{
    QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QStringList>("staffAfter");
    QTest::newRow("no") << QList<QMessageBox::StandardButton>{QMessageBox::No} << false << kStaffBefore;
    QTest::newRow("yes") << QList<QMessageBox::StandardButton>{QMessageBox::Yes} << true
                         << QStringList{"01011112222=0", "01033334444=0", "01055556666=0"};
    QTest::newRow("no, then yes") << QList<QMessageBox::StandardButton>{QMessageBox::No, QMessageBox::Yes} << true
                                  << QStringList{"01011112222=0", "01033334444=0", "01055556666=0"};
}

void TestSessionFlow::closeQuestionWhileLoggedIn()
{
    QFETCH(QList<QMessageBox::StandardButton>, answers);
    QFETCH(bool, closed);
    QFETCH(QStringList, staffAfter);
    MainWindowRig rig;
    rig.mainf->show();
    rig.mainf->session.UpdateRunning = false;
    rig.mainf->session.LoginResult = QStringLiteral("1");
    ModalOperator op;
    op.answers = answers;

    bool accepted = false;
    for (int i = 0; i < answers.size(); ++i) {
        // The question runs its own loop inside close(); the operator answers it there.
        accepted = rig.mainf->close();
        QTRY_COMPARE_WITH_TIMEOUT(op.seen.size(), i + 1, 10000);
    }
    QCOMPARE(accepted, closed);
    QCOMPARE(rig.mainf->isVisible(), !closed);
    const QString question = QStringLiteral("배달관제모니터|정말로 종료합니까?|")
        + QString::number(int(QMessageBox::Yes | QMessageBox::No));
    QCOMPARE(op.seen, QStringList(answers.size(), question));
    QCOMPARE(staffStates(), staffAfter);
}

void TestSessionFlow::updateStatusDecidesTheLogin_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("login");        // Timer_Login started, UpdateRunning cleared
    QTest::addColumn<bool>("progressBar");  // shown, UpdateRunning kept
    QTest::newRow("1 no connection") << 1 << "Cannot open Internet connection" << true << false;
    QTest::newRow("1 system error") << 1 << "System error : signature" << true << false;
    QTest::newRow("2 file not found") << 2 << "Update control file not found" << true << false;
    QTest::newRow("4 no new version") << 4 << "No new version found" << true << false;
    QTest::newRow("5 new version") << 5 << "New version found : 1.0.0.2" << false << true;
    QTest::newRow("0 informational") << 0 << "Connecting" << false << false;
    QTest::newRow("3 other") << 3 << "Downloading" << false << false;
    QTest::newRow("6 other") << 6 << "Update complete" << false << false;
    QTest::newRow("negative") << -1 << "" << false << false;
}

void TestSessionFlow::updateStatusDecidesTheLogin()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(bool, login);
    QFETCH(bool, progressBar);
    MainWindowRig rig;
    // As the main window's creation leaves them.
    QVERIFY(rig.mainf->session.UpdateRunning);
    QVERIFY(!rig.mainf->Timer_Login->isActive());
    QVERIFY(rig.mainf->view()->ProgressBar1->isHidden());

    rig.mainf->WebUpdate1Status(text, code, 0);
    QCOMPARE(rig.mainf->Timer_Login->isActive(), login);
    QCOMPARE(rig.mainf->session.UpdateRunning, !login);
    QCOMPARE(!rig.mainf->view()->ProgressBar1->isHidden(), progressBar);
    rig.mainf->Timer_Login->stop();
}

void TestSessionFlow::captionCarriesTheProgramFileVersion_data()
{
    QTest::addColumn<QString>("fileName");  // the executable's copy in the program folder
    QTest::addColumn<bool>("versioned");
    QTest::newRow("ridewatch") << "ridewatch" << true;
    QTest::newRow("missing") << "" << false;
    QTest::newRow("other name only") << "ridewatch.exe" << false;
}

void TestSessionFlow::captionCarriesTheProgramFileVersion()
{
    QFETCH(QString, fileName);
    QFETCH(bool, versioned);
    MainWindowRig rig;
    if (!fileName.isEmpty())
        QVERIFY(QFile::copy(qEnvironmentVariable("RIDEWATCH_BIN_DIR") + QStringLiteral("/ridewatch"),
                            rig.dir.filePath(fileName)));
    rig.mainf->session.UpdateRunning = false;  // no update check for this
    rig.mainf->FormShow();
    QCOMPARE(rig.mainf->windowTitle(),
             kCaption + QStringLiteral(" VER:") + (versioned ? ProjectVersion() : QString()));
}

int main(int argc, char* argv[])
{
    PrepareBrowserEnvironment(0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestSessionFlow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_session_flow.moc"
