#pragma once
// The main window's lifecycle: converters, update check, login timer, map load and
// connection hand-over, and the close question. The window's contents are MonitorView's;
// the server link is ServerLink's. This class only composes them and runs the session order.

#include "history/core/HistoryPlace.h"
#include "common/AppConfig.h"
#include "common/FileLocations.h"
#include "common/Session.h"
#include "geo/GeoConv.h"

#include <QMainWindow>

#include <memory>

class HistoryRecorder;
class HistoryReportLog;
class LinkNotifier;
class MonitorView;
class ServerLink;
class Tdmf;
class TrayStatus;
class WebUpdate;
class QTimer;

class Tmainf : public QMainWindow {
    Q_OBJECT
public:
    static QString designCaption() { return QStringLiteral("업소 자율배차 직원 관제 모니터"); }

    Tmainf(const FileLocations& locations, const AppConfig& config, QWidget* parent = nullptr);
    // Everything in the one program folder.
    Tmainf(const QString& programDir, const AppConfig& config, QWidget* parent = nullptr);
    ~Tmainf() override;

    // The data module is created after the main window and the login dialog; the window's
    // parts that use it are built when it arrives, before the first show.
    void AttachDataModule(Tdmf* dmf);

    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void Timer_LoginTimer();
    void WebUpdate1Status(const QString& text, int code, int errorCode);
    void WebUpdate1FileProgress(const QString& fileName, qint64 position, qint64 size);
    void WebUpdate1AppRestart(bool* allow);
    void WebUpdate1AppDoClose();

    Session session;
    QTimer* Timer_Login = nullptr;
    WebUpdate* WebUpdate1 = nullptr;
    std::unique_ptr<TGeoConv> KatecToWgs;
    std::unique_ptr<TGeoConv> WgsToKatec;

    // True once a close was accepted, even one that came before the window was first shown.
    bool isClosed() const { return m_closed; }

    MonitorView* view() const { return m_view; }
    ServerLink* link() const { return m_link; }
    Tdmf* dataModule() const { return m_dmf; }
    LinkNotifier* linkNotifier() const { return m_notifier; }
    TrayStatus* tray() const { return m_tray; }
    // The position history; nullptr when the settings turn it off.
    HistoryRecorder* history() const { return m_history.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // How long closing waits for the page's centre when the question was answered first.
    static constexpr int kCloseCentreWaitMs = 1000;

    // The link's drops and returns and the staff count, told outside the window.
    void watchLinkFromTray();
    // Starts the position history (unless turned off) and hands it the link's reports.
    void startHistory(const HistoryPlace& place);
    // The office's history of the logged-in store (history_database).
    void startOfficeHistory();

    FileLocations m_locations;
    AppConfig m_config;
    Tdmf* m_dmf = nullptr;
    MonitorView* m_view = nullptr;
    ServerLink* m_link = nullptr;
    LinkNotifier* m_notifier = nullptr;
    TrayStatus* m_tray = nullptr;
    std::unique_ptr<HistoryRecorder> m_history;
    std::unique_ptr<HistoryReportLog> m_historyLog;
    bool m_closed = false;
};
