#pragma once
// The operator's working area of the main window: the controls of MonitorForm and the handlers
// of their buttons and of the map page's answers. The features beside them are units of their
// own, composed here: the list's tools (list/), the look into the past (past/), the event log
// (events/) and the map's recovery (map/).

#include "history/core/HistoryPlace.h"
#include "link/StaffBoard.h"
#include "monitor/MonitorForm.h"
#include "monitor/WindowLinkPort.h"
#include "monitor/map/MapBridge.h"

#include <QColor>
#include <QWidget>

#include <memory>

class AlertSink;
class DaySeeder;
class EventLogDock;
class EventLogFeed;
class HistoryRecorder;
class LiveMapGate;
class MapRecovery;
class PastTools;
class ReportFiling;
class ReportTools;
class StaffListTools;
class TGeoConv;
class Tdmf;
struct AppConfig;
struct Session;

class MonitorView : public QWidget, public MonitorForm {
    Q_OBJECT
public:
    MonitorView(Tdmf& dmf, const TGeoConv& KatecToWgs, const TGeoConv& WgsToKatec,
                const AppConfig& config, QWidget* parent = nullptr);
    ~MonitorView() override;

    // What the server link writes and reads.
    StaffBoard staffBoard();
    // Every live call into the map page goes through this (held back while a replay runs).
    MapCalls& mapCalls();
    AlertSink* alert() const;
    // Creates the browser on the first call, shows it filling 지도판넬 and loads url.
    void LoadMap(const QUrl& url);
    // The browser, nullptr before the first LoadMap.
    QWebEngineView* mapWB() const;
    MapBridge* bridge() const { return m_bridge; }
    // The session whose user and company name the store marker carries when the page is
    // loaded again after its renderer died.
    void setSession(const Session& session) { m_session = &session; }
    // The history the trails, the replay, the export and the event log use; recorder nullptr
    // (none kept) leaves them off, with tooltips that say why.
    void setHistoryFile(const HistoryPlace& path);
    void watchHistory(HistoryRecorder* recorder, const HistoryPlace& historyFile);
    // A sentence about the history in the status bar (empty hides it).
    void showHistoryNote(const QString& text);

    // The features beside the window.
    StaffListTools* listTools() const { return m_listTools; }
    PastTools* past() const { return m_past; }
    ReportTools* reports() const { return m_reports; }
    EventLogFeed* events() const { return m_events; }
    EventLogDock* eventLog() const;
    MapRecovery* recovery() const { return m_recovery; }
    // The day so far read from the history into the staff list (none without a history).
    DaySeeder* daySeeder() const { return m_seeder; }
    // The ended days' reports filed into report_folder (none without it or a history).
    ReportFiling* reportFiling() const { return m_filing; }

    // --- Handlers (public so the main window and tests can drive them as a click would).
    void ResetForShow();
    void 직원목록ClickCell(int row, int col);
    void 직원목록DblClickCell(int row, int col);
    void 설정Click();
    void 설정닫기Click();
    void 설정입력Click();
    void 위치1Click(int n);
    void 위치선택Click();
    void 중심좌표확인Click();
    void 종료Click();
    void mapWBLoadEnd();
    // A call of the page's app object; true when the name is one the window handles.
    bool mapWBProcessMessageReceived(const QString& name, const QString& data);

    // 위치선택: silver normally, maroon while armed to save a position.
    bool positionArmed() const;
    QColor positionSelectColour() const { return m_positionSelectColour; }

private:
    QFrame* buildTopBar();
    QFrame* buildStaffPanel();
    QFrame* buildOptionsPanel();
    QStatusBar* buildStatusBar();
    void buildFeatures();
    void connectHandlers();
    void installKeys();
    void nameForAssistiveTools();
    void setPositionSelectColour(const QColor& colour);
    void centreMapOn(double x, double y);
    void centreOnStaffRow(int row);
    void loadDisplayOptions();
    // Hands the display options to the page (loadCenter), with the saved centre.
    void sendDisplayOptions();
    void showStoreAgain();
    void showListedStaffAgain();
    // The rounds that end go to the history; the day so far comes back from it.
    void keepRounds(HistoryRecorder* recorder, const HistoryPlace& historyFile);
    // The monitor that records files each ended day's report into report_folder.
    void fileReports(HistoryRecorder* recorder, const HistoryPlace& historyFile);

    Tdmf& dmf;
    const TGeoConv& KatecToWgs;
    const TGeoConv& WgsToKatec;
    const AppConfig& config;
    MapBridge* m_bridge = nullptr;
    std::unique_ptr<LiveMapGate> m_gate;
    MapRecovery* m_recovery = nullptr;
    StaffListTools* m_listTools = nullptr;
    PastTools* m_past = nullptr;
    ReportTools* m_reports = nullptr;
    EventLogFeed* m_events = nullptr;
    DaySeeder* m_seeder = nullptr;
    ReportFiling* m_filing = nullptr;
    const Session* m_session = nullptr;
    std::unique_ptr<WindowLinkPort> m_linkPort;
    QColor m_positionSelectColour;
};
