#pragma once
// The operator's working area of the main window: the top bar, the staff list with the
// details of the selected staff member, the map browser, the display-options panel, the
// progress and status bars, and the handlers of their buttons and of the map page's answers.

#include "monitor/map/MapBridge.h"
#include "link/StaffBoard.h"
#include "monitor/WindowLinkPort.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class AlertSink;
class EventLogDock;
class LinkNotifier;
struct StaffEvent;
class AlertWindow;
class HistoryQueries;
class LiveMapGate;
class ReplayBar;
class ReplayPlayer;
class TrailPainter;
class ConnectionPanel;
class HistoryRecorder;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTableView;
class StaffFilterModel;
class StaffFollow;
class StaffStateCounts;
class StaffListModel;
class QWebEngineView;
class RendererWatch;
class TGeoConv;
class Tdmf;
struct AppConfig;
struct Session;

class MonitorView : public QWidget {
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
    // The bridge to the page, for whoever waits on the page's answers.
    MapBridge* bridge() const { return m_bridge; }
    // The session whose user and company name the store marker carries when the page is
    // loaded again after its renderer died.
    void setSession(const Session& session) { m_session = &session; }
    // The position history the trails and the replay read; empty (no history kept) leaves
    // 경로 and 되감기 off, with a tooltip that says why.
    void setHistoryFile(const QString& path);
    TrailPainter* trails() const { return m_trails; }
    ReplayPlayer* replay() const { return m_replay; }

    // --- Handlers (connected in the constructor; public so the main window and tests can
    // drive them the way a click would).
    void ResetForShow();
    void 직원목록ClickCell(int row, int col);
    void 직원목록DblClickCell(int row, int col);
    // The search box's text changed: the list shows the members matching it.
    void 직원검색Change(const QString& text);
    // Esc: clears the search and every other filter of the list, so it shows every member.
    void clearStaffFilters();
    // The follow toggle: on follows the member of the selected row (and stays off without one).
    void 따라가기Click(bool on);
    // "경로": every listed member's recent trail on the map, or only the selected one's.
    void 경로Click(bool on);
    // "되감기": the map replays the history until "실시간".
    void 되감기Click();
    void 설정Click();
    void 설정닫기Click();
    void 설정입력Click();
    void 위치1Click(int n);
    void 위치선택Click();
    void 중심좌표확인Click();
    void 종료Click();
    // "내보내기": opens the export dialog over the history file.
    void 내보내기Click();

    // The history the window shows notes of and exports from; nullptr when it is off (the
    // export entry then says why it cannot be used).
    void watchHistory(HistoryRecorder* recorder, const QString& historyFile);

    // --- The event log "이벤트" (docked by the main window).
    // A double-click on an event older than this replays the history at its moment.
    static constexpr qint64 kEventReplayAfterMs = 60 * 1000;
    // How far back the log reaches into the history when the window starts.
    static constexpr qint64 kEventReloadMs = 24 * 3600 * 1000;
    // What happened to a member or the link: the history keeps it, the notifier announces it
    // when its kind is one the operator chose, and the log shows it once this turn of the
    // event loop ends, together with the others of the turn (a burst of joins is one insertion
    // for the log's views, not one each).
    void showStaffEvent(const StaffEvent& event);
    // The notices outside the window: it takes the kinds of notify_kinds, and the link's drops
    // and returns it reports come to the log.
    void setNotifier(LinkNotifier* notifier);
    // A double-click on an event: the map centres on the member where they are now, or, for an
    // event past kEventReplayAfterMs, the replay starts at its moment.
    void eventLogActivate(const StaffEvent& event);
    // "되감기" starting at t (0: the replay's default start).
    void replayFrom(qint64 t);

    void mapWBLoadEnd();
    // The page was loaded again after its renderer died: it gets back, from the window's own
    // state, what it showed: the display options, the store, every listed member and their
    // state, then the last centre asked of it (the saved centre when none was).
    void restoreMapPage();
    // A call of the page's app object; true when the name is one the window handles.
    bool mapWBProcessMessageReceived(const QString& name, const QString& data);

    // 위치선택: silver normally, maroon while armed to save a position.
    bool positionArmed() const;
    QColor positionSelectColour() const { return m_positionSelectColour; }

    // --- Controls, named as in the window layout.
    QFrame* AdvPanel4 = nullptr;
    QPushButton* 중심좌표확인 = nullptr;
    QLineEdit* edtLng = nullptr;
    QLineEdit* edtLat = nullptr;
    QPushButton* 설정 = nullptr;
    QPushButton* 되감기 = nullptr;        // opens the replay bar 되감기판넬 over the map
    ReplayBar* 되감기판넬 = nullptr;      // made once a history file is known
    QFrame* AdvPanel5 = nullptr;
    QPushButton* 위치1 = nullptr;
    QPushButton* 위치2 = nullptr;
    QPushButton* 위치3 = nullptr;
    QPushButton* 위치4 = nullptr;
    QPushButton* 위치5 = nullptr;
    QPushButton* 위치선택 = nullptr;
    ConnectionPanel* 연결상태 = nullptr;
    QFrame* AdvPanel2 = nullptr;
    QPushButton* 종료 = nullptr;
    QPushButton* 내보내기 = nullptr;   // export of the stored positions
    EventLogDock* eventLog = nullptr;  // "이벤트", hidden until a main window docks it

    QSplitter* SplitterMan = nullptr;
    QFrame* 직원판넬 = nullptr;
    QLabel* 직원판넬Caption = nullptr;
    QLineEdit* 직원검색 = nullptr;        // search by name or phone; Esc clears it
    QPushButton* 따라가기 = nullptr;      // follow the selected member on the map
    QPushButton* 경로 = nullptr;          // every listed member's trail
    QTableView* 직원목록 = nullptr;
    StaffListModel* staffList = nullptr;   // the members; 직원목록 shows them through staffFilter
    StaffFilterModel* staffFilter = nullptr;
    StaffStateCounts* staffCounts = nullptr;  // the counts line above the list; a click filters it
    StaffFollow* staffFollow = nullptr;
    QFrame* AdvPanel1 = nullptr;
    QPushButton* 직원이름 = nullptr;
    QLineEdit* 직원이름입력 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* 직원전화입력 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* 접속시간입력 = nullptr;
    QLineEdit* 직원수 = nullptr;
    QFrame* 지도판넬 = nullptr;

    QFrame* 설정판넬 = nullptr;
    QLabel* 설정판넬Caption = nullptr;
    QLabel* Label4 = nullptr;   // "직원그림"
    QLabel* Label5 = nullptr;   // "직원글자"
    QComboBox* cbx_imansize = nullptr;
    QComboBox* cbx_fmancolor = nullptr;
    QComboBox* cbx_fmansize = nullptr;
    QComboBox* cbx_fmanweight = nullptr;
    QPushButton* 설정입력 = nullptr;   // "입 력"
    QPushButton* 설정닫기 = nullptr;   // "닫 기"

    QProgressBar* ProgressBar1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanel1 = nullptr;   // blank
    QLabel* StatusPanel2 = nullptr;   // support telephone number
    QLabel* StatusPanel3 = nullptr;   // help on the map's mouse handling
    QLabel* historyNote = nullptr;    // shown while the history is paused or off
    AlertWindow* AdvAlert = nullptr;

    // Display options sent to the page with loadCenter.
    QString iManSize = QStringLiteral("34");
    QString fManColor = QStringLiteral("blue");
    QString fManSize = QStringLiteral("12");
    QString fManWeight = QStringLiteral("bold");

private:
    QFrame* buildTopBar();
    QFrame* buildStaffPanel();
    QFrame* buildOptionsPanel();
    QStatusBar* buildStatusBar();
    void connectHandlers();
    // The window's keys (Ctrl+F, Ctrl+Shift+F, Alt+1 … Alt+5, Esc, Enter in the list).
    void installKeys();
    // Names for assistive tools where a control shows no text of its own.
    void nameForAssistiveTools();
    QPushButton* buildReplayButton(QWidget* parent);
    QPushButton* buildTrailsButton(QWidget* parent);
    void setPositionSelectColour(const QColor& colour);
    void centreMapOn(double x, double y);
    // Centres the map on the member of a staff-list row when the row holds a position.
    void centreOnStaffRow(int row);
    // The staff-list row (of staffList) the view's index shows.
    int staffRowOf(const QModelIndex& index) const;
    // The staff-list row of the list's current row; -1 without one.
    int selectedStaffRow() const;
    // The whole-metre grid point of a longitude and latitude the page reported; none when it
    // converts to nothing or beyond the 32-bit range the saved positions hold.
    std::optional<std::pair<qint32, qint32>> pageToGrid(const QString& lon, const QString& lat) const;
    void loadDisplayOptions();
    // Hands the display options to the page (loadCenter), with the saved centre.
    void sendDisplayOptions();
    void showStoreAgain();
    void showListedStaffAgain();
    void buildEventLog();
    // The log's rows from the last kEventReloadMs of the history file.
    void reloadEventLog(const QString& historyFile);

    Tdmf& dmf;
    const TGeoConv& KatecToWgs;
    const TGeoConv& WgsToKatec;
    const AppConfig& config;
    MapBridge* m_bridge = nullptr;
    std::unique_ptr<LiveMapGate> m_gate;
    HistoryQueries* m_history = nullptr;
    TrailPainter* m_trails = nullptr;
    ReplayPlayer* m_replay = nullptr;
    RendererWatch* m_rendererWatch = nullptr;
    const Session* m_session = nullptr;
    std::unique_ptr<WindowLinkPort> m_linkPort;
    QColor m_positionSelectColour;
    QString m_historyFile;
    QPointer<HistoryRecorder> m_recorder;
    QPointer<LinkNotifier> m_notifier;
    QList<StaffEvent> m_eventsForLog;  // this turn's events, in their order of arrival
};
