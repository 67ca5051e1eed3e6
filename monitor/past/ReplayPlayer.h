#pragma once
// Replays the history on the map: while it runs, the live staff calls are held back at the
// gate and the map shows every member where they were at the replayed moment, through the
// page functions every page has (removeRider, addRider). The clock steps about five times a
// second by the speed times the time elapsed; each step's moment is read off the window's
// thread and its page calls go out together. Ending it takes the replayed markers off and
// has the live ones put back.

#include "monitor/past/ReplayFrame.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class HistoryQueries;
class LiveMapGate;
class MapCalls;

class ReplayPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr int kStepMs = 200;
    // What the slider spans at first: the last two hours.
    static constexpr qint64 kDefaultSpanMs = 2 * 3600 * 1000;

    // page: the page itself (past the gate); maxAgeMs: how old a member's last point may be
    // and still show them at a moment.
    ReplayPlayer(HistoryQueries* history, MapCalls& page, LiveMapGate& gate, qint64 maxAgeMs,
                 QObject* parent = nullptr);

    // The phones of the live markers to take off when the replay starts, and who puts the
    // live markers back when it ends.
    void setLiveMarkers(std::function<QStringList()> listed, std::function<void()> showLive);

    // Takes the live markers off, closes the gate and asks the stored range; the replay shows
    // the start of its default span once the range is known.
    void start() { startAt(0); }
    // As start(), showing the moment t first (0: the default span's start).
    void startAt(qint64 t);
    // "실시간": the replayed markers go, the gate opens, the live markers come back.
    void stop();
    bool active() const { return m_active; }

    void seek(qint64 t);
    void setPlaying(bool playing);
    bool playing() const { return m_playing; }
    void setSpeed(int speed) { m_speed = qMax(1, speed); }
    int speed() const { return m_speed; }
    qint64 time() const { return m_t; }
    qint64 rangeFirst() const { return m_first; }
    qint64 rangeLast() const { return m_last; }
    // Draws the replayed markers again (the page was loaded anew).
    void redraw();
    ReplayFrame& frame() { return m_frame; }

Q_SIGNALS:
    void rangeKnown(qint64 first, qint64 last);
    void timeChanged(qint64 t);
    void playingChanged(bool playing);
    void started();
    void ended();
    // The map shows the moment t.
    void shown(qint64 t);

private:
    void onRange(qint64 first, qint64 last, bool empty);
    void step();
    void onSnapshot(qint64 t, const QList<PositionReport>& members);

    HistoryQueries* m_history;
    MapCalls& m_page;
    LiveMapGate& m_gate;
    qint64 m_maxAgeMs;
    std::function<QStringList()> m_listed;
    std::function<void()> m_showLive;
    ReplayFrame m_frame;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    bool m_active = false;
    bool m_rangeKnown = false;
    bool m_playing = false;
    int m_speed = 1;
    qint64 m_t = 0;
    qint64 m_startAt = 0;
    qint64 m_first = 0;
    qint64 m_last = 0;
};
