#pragma once
// The look into the past over the position history: the members' recent trails ("경로"), the
// replay of the stored positions ("되감기" and its bar over the map) and the export of a time
// range ("내보내기"). Without a history the three buttons are off, with a tooltip that says
// why. The window places the buttons and tells who is chosen in the list.

#include "history/core/HistoryPlace.h"
#include <QObject>
#include <QString>

#include <functional>

class HistoryQueries;
class LiveMapGate;
class MapCalls;
class QPushButton;
class QWidget;
class ReplayBar;
class ReplayPlayer;
class StaffListModel;
class TrailPainter;
struct AppConfig;

class PastTools : public QObject {
    Q_OBJECT
public:
    // page: the page itself (the replay draws past the gate); gate: the live calls, held back
    // while a replay runs; showLive: puts every listed member back on the map where they are
    // now; mapPanel: the panel the replay bar goes over the map in; window: the buttons' and
    // the export dialog's parent.
    PastTools(StaffListModel* list, MapCalls& page, LiveMapGate& gate, const AppConfig& config,
              std::function<void()> showLive, QWidget* mapPanel, QWidget* window);

    // The history the trails and the replay read; empty (none kept) leaves 경로 and 되감기 off.
    void setHistoryFile(const HistoryPlace& path);
    // The history the export writes from; empty leaves 내보내기 off.
    void setExportFile(const HistoryPlace& path);
    // The member chosen in the list (its trail is shown); empty for none.
    void setSelected(const QString& phone);
    // The page was loaded anew: the replayed or the live markers, then the trails.
    void drawAgain();

    TrailPainter* trails() const { return m_trails; }
    ReplayPlayer* replay() const { return m_replay; }

    // "경로": every listed member's recent trail on the map, or only the chosen one's.
    void 경로Click(bool on);
    // "되감기": the map replays the history until "실시간".
    void 되감기Click();
    // "되감기" starting at t (0: the replay's default start); a running replay goes to t.
    void replayFrom(qint64 t);
    // "내보내기": opens the export dialog over the history.
    void 내보내기Click();

    // Asks the page whether it defines a function (the answer may come later).
    using AskPage = std::function<void(const QString& function, std::function<void(bool)> answer)>;
    void setPageAsk(AskPage ask) { m_askPage = std::move(ask); }
    // A member's way between two moments (a delivery round) drawn on the map as a trail; where
    // the page draws no trails, the replay starts at the first moment instead.
    void showPath(const QString& phone, qint64 fromT, qint64 toT);

    QPushButton* 경로 = nullptr;      // every listed member's trail
    QPushButton* 되감기 = nullptr;    // opens the replay bar 되감기판넬 over the map
    QPushButton* 내보내기 = nullptr;  // export of the stored positions
    ReplayBar* 되감기판넬 = nullptr;  // made once a history is known

private:
    StaffListModel* m_list;
    MapCalls& m_page;
    LiveMapGate& m_gate;
    const AppConfig& m_config;
    std::function<void()> m_showLive;
    QWidget* m_mapPanel;
    QWidget* m_window;
    HistoryQueries* m_history = nullptr;
    TrailPainter* m_trails = nullptr;
    ReplayPlayer* m_replay = nullptr;
    HistoryPlace m_exportFile;
    QString m_selected;
    AskPage m_askPage;
    struct PathAsked {
        QString phone;
        qint64 toT = 0;
    };
    QList<PathAsked> m_paths;  // asked of the history, not yet drawn
};
