#include "app/Tmainf.h"

#include "app/HistoryReportLog.h"

#include "common/GlobalModule.h"
#include "common/ShortcutsFirst.h"
#include "history/core/HistoryRecorder.h"
#include "history/office/HistoryServer.h"
#include "link/MapScripts.h"
#include "link/ServerLink.h"
#include "login/Tloginf.h"
#include "monitor/events/EventLogDock.h"
#include "monitor/events/EventLogFeed.h"
#include "monitor/events/LinkNotifier.h"
#include "monitor/map/MapBridge.h"
#include "monitor/map/MapPage.h"
#include "monitor/MonitorView.h"
#include "monitor/events/TrayStatus.h"
#include "platform/WebUpdate.h"
#include "store/Dmf.h"

#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <QUrl>

#include <cstdio>

Tmainf::Tmainf(const QString& programDir, const AppConfig& config, QWidget* parent)
    : Tmainf(FileLocations::portable(programDir), config, parent)
{
}

Tmainf::Tmainf(const FileLocations& locations, const AppConfig& config, QWidget* parent)
    : QMainWindow(parent), m_locations(locations), m_config(config)
{
    setObjectName(QStringLiteral("mainf"));
    setWindowTitle(designCaption());
    resize(1008, 729);
    Timer_Login = new QTimer(this);
    Timer_Login->setObjectName(QStringLiteral("Timer_Login"));
    Timer_Login->setInterval(1000);
    Timer_Login->setSingleShot(true);
    connect(Timer_Login, &QTimer::timeout, this, &Tmainf::Timer_LoginTimer);
    FormCreate();
}

Tmainf::~Tmainf()
{
    // The link and the view hold references to the converters: they go first.
    delete m_link;
    m_link = nullptr;
    // The last batch is written before the window goes.
    m_historyLog.reset();
    m_history.reset();
    delete takeCentralWidget();
    WgsToKatec.reset();
    KatecToWgs.reset();
}

void Tmainf::FormCreate()
{
    session.UpdateRunning = true;
    try {
        Timer_Login->stop();
        KatecToWgs = std::make_unique<TGeoConv>(GEO_BESSEL1984, GEO_KATEC, GEO_WGS84, GEO_GEOGRAPHIC);
        WgsToKatec = std::make_unique<TGeoConv>(GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC);
    } catch (...) {
        ShowMessageDialog(QStringLiteral("실행오류"), 1,
                          QStringLiteral("설정을 가져올 수 없습니다.\r다시 실행 하세요."), this);
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void Tmainf::AttachDataModule(Tdmf* dmf)
{
    m_dmf = dmf;
    m_view = new MonitorView(*dmf, *KatecToWgs, *WgsToKatec, m_config, this);
    m_view->setSession(session);
    m_view->setHistoryFile(m_locations.historyFile);
    setCentralWidget(m_view);
    m_link = new ServerLink(session, *dmf, *KatecToWgs, *WgsToKatec, m_view->staffBoard(), m_view->mapCalls(),
                            m_config, this);
    watchLinkFromTray();
    // An office's shared history belongs to the store that logs in: it starts after the login.
    if (m_config.history_database.isEmpty())
        startHistory(m_locations.historyFile);
    m_view->eventLog()->placeIn(this, dmf->iniPath());
    // Ctrl+E and the others work from the search box too, where the window starts.
    PutShortcutsFirst(this);
}

void Tmainf::startHistory(const HistoryPlace& place)
{
    m_history = StartHistory(place, m_config);
    m_view->setHistoryFile(place);
    m_view->watchHistory(m_history.get(), place);
    if (!m_history)
        return;
    m_historyLog = std::make_unique<HistoryReportLog>(*m_history);
    m_link->setReportLog(m_historyLog.get());
}

void Tmainf::watchLinkFromTray()
{
    m_notifier = new LinkNotifier(m_config.alert_sound, this);
    connect(m_link, &ServerLink::linkDropped, m_notifier, &LinkNotifier::linkDropped);
    connect(m_link, &ServerLink::linkRestored, m_notifier, &LinkNotifier::linkRestored);
    connect(m_view->직원수, &QLineEdit::textChanged, m_notifier, &LinkNotifier::showStaffCount);
    m_notifier->showStaffCount(m_view->직원수->text());
    m_tray = new TrayStatus(*m_notifier, this, this);
    // The drops and returns reach the event log (and the history) through the notifier.
    m_view->events()->setNotifier(m_notifier);
}

void Tmainf::FormShow()
{
    const QString version = FileVersionText(QDir(m_locations.programDir).filePath(QStringLiteral("ridewatch")));
    setWindowTitle(designCaption() + QStringLiteral(" VER:") + version);

    session.ServerAccepted = false;
    if (m_link)
        m_link->Disconnect();
    if (m_view)
        m_view->ResetForShow();

    if (!session.UpdateRunning)
        return;
    if (!m_locations.selfUpdate) {
        // The package manager updates this install: the check ends at once, as when the
        // web service has no description file, and the login follows.
        WebUpdate1Status(QStringLiteral("Update control file not found"), 2, 0);
        return;
    }
    WebUpdate1 = new WebUpdate(m_config, m_locations.programDir, version, WebUpdate::DefaultTimeoutMs, {}, this);
    WebUpdate1->setObjectName(QStringLiteral("WebUpdate1"));
    connect(WebUpdate1, &WebUpdate::status, this, &Tmainf::WebUpdate1Status);
    connect(WebUpdate1, &WebUpdate::fileProgress, this, &Tmainf::WebUpdate1FileProgress);
    connect(WebUpdate1, &WebUpdate::appRestart, this, &Tmainf::WebUpdate1AppRestart);
    connect(WebUpdate1, &WebUpdate::appDoClose, this, &Tmainf::WebUpdate1AppDoClose);
    WebUpdate1->DoUpdate();
}

void Tmainf::WebUpdate1Status(const QString& /*text*/, int code, int /*errorCode*/)
{
    switch (code) {
    case 1:
    case 2:
    case 4:
        // A found version that is then refused shows its bar first: the login comes without it.
        if (m_view)
            m_view->ProgressBar1->setVisible(false);
        session.UpdateRunning = false;
        Timer_Login->start();
        break;
    case 5:
        if (m_view)
            m_view->ProgressBar1->setVisible(true);
        session.UpdateRunning = true;
        break;
    default:
        break;
    }
}

void Tmainf::WebUpdate1FileProgress(const QString& /*fileName*/, qint64 position, qint64 size)
{
    if (!m_view)
        return;
    // The bar counts in kibibytes so that packages beyond 2 GiB still fit its int range.
    m_view->ProgressBar1->setMaximum(int(qMin<qint64>(size / 1024, INT_MAX)));
    m_view->ProgressBar1->setValue(int(qMin<qint64>(position / 1024, INT_MAX)));
}

void Tmainf::WebUpdate1AppRestart(bool* /*allow*/)
{
    // The permission is left as it comes: allowed.
}

void Tmainf::WebUpdate1AppDoClose()
{
    // Usually arrives inside the first show, before the window was ever displayed: the start-up
    // reads isClosed() and then ends the program instead of showing the window.
    close();
}

void Tmainf::Timer_LoginTimer()
{
    try {
        Timer_Login->stop();
        session.LoginResult = QStringLiteral("0");
        {
            Tloginf loginf(session, m_config, m_locations.settingsDir, this);
            loginf.exec();
        }
        if (session.LoginResult != QLatin1String("1")) {
            if (session.LoginResult == QLatin1String("0") && session.MapUrl.size() < 10) {
                ShowMessageDialog(QStringLiteral("인증실패"), 1,
                                  QStringLiteral("지도 데이터를 정상적으로 가져올 수 없습니다.\r") + m_config.support_phone
                                      + QStringLiteral(" 로 문의바랍니다."),
                                  this);
            }
            close();
            return;
        }
        try {
            const QUrl mapUrl(session.MapUrl);
            if (!MapPage::isWebAddress(mapUrl))
                std::fprintf(stderr, "ridewatch: the map address is not an http or https address; no map is loaded\n");
            else if (m_view)
                m_view->LoadMap(mapUrl);
        } catch (...) {
        }
        if (!m_config.history_database.isEmpty() && !m_history)
            startOfficeHistory();
        if (m_link)
            m_link->ConnectToServer();
    } catch (...) {
    }
}

void Tmainf::startOfficeHistory()
{
    const QString why = HistoryServer::problemWith(m_config.history_database, QStringLiteral("history_database"));
    if (!why.isEmpty()) {
        std::fprintf(stderr, "ridewatch: %s; the history is off\n", qPrintable(why));
        m_view->watchHistory(nullptr, HistoryPlace());
        m_view->showHistoryNote(QStringLiteral("기록 꺼짐: %1").arg(why));
        return;
    }
    startHistory(HistoryPlace::onServer(m_config.history_database, session.UserId));
}

bool Tmainf::FormCloseQuery()
{
    if (session.UpdateRunning || session.LoginResult != QLatin1String("1"))
        return true;
    // The page answers the close-centre script later, through app.closeForm; the window
    // saves that centre when it arrives (usually while the question is open).
    MapBridge* bridge = m_view ? m_view->bridge() : nullptr;
    bool centreReported = false;
    QMetaObject::Connection watch;
    if (bridge) {
        watch = connect(bridge, &MapBridge::processMessage, this, [&centreReported](const QString& name, const QString&) {
            if (name == QLatin1String("closeForm"))
                centreReported = true;
        });
    }
    bool asked = false;
    try {
        if (m_view) {
            m_view->mapCalls().RunMapScript(CloseCentreScript());
            asked = true;
        }
    } catch (...) {
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("배달관제모니터"), QStringLiteral("정말로 종료합니까?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("closeQuestion"));
    const bool yes = box.exec() == QMessageBox::Yes;
    if (yes && asked && !centreReported) {
        // Answered before the page did: give the page a moment, so the centre it reports is
        // not lost with the window.
        QEventLoop wait;
        QTimer::singleShot(kCloseCentreWaitMs, &wait, &QEventLoop::quit);
        connect(bridge, &MapBridge::processMessage, &wait, [&wait](const QString& name, const QString&) {
            if (name == QLatin1String("closeForm"))
                wait.quit();
        });
        wait.exec();
    }
    disconnect(watch);
    if (!yes)
        return false;
    try {
        if (m_dmf)
            m_dmf->MarkAllStaffDisconnected();
    } catch (...) {
    }
    return true;
}

void Tmainf::FormClose()
{
    // Nothing is sent to the server on closing; the link and its timers stop with the window.
    if (m_link)
        m_link->Disconnect();
    Timer_Login->stop();
}

void Tmainf::closeEvent(QCloseEvent* event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    m_closed = true;
    FormClose();
    event->accept();
}
