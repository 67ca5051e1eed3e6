#pragma once
// Members' recent trails on the map, read from the history: the selected member's, or every
// listed member's while "경로" is on. A shown trail is read again when its member reports (at
// most every few seconds a member, however often they report) and now and then so it ages;
// a trail no longer wanted is cleared on the page with an empty list. The page draws them
// only if it defines setRiderTrail.

#include "history/core/HistoryTypes.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

class HistoryQueries;
class MapCalls;
class StaffListModel;

class TrailPainter : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;  // milliseconds since the epoch (UTC)

    // A shown trail is asked again at most this often while its member reports...
    static constexpr int kRefreshMs = 3000;
    // ...and at least this often, so its oldest points fade and fall off.
    static constexpr int kAgeRefreshMs = 30000;

    TrailPainter(StaffListModel* list, HistoryQueries* history, MapCalls& page, int trailMinutes,
                 QObject* parent = nullptr);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // The member whose trail is shown (the selected or followed one); empty for none.
    void setSelected(const QString& phone);
    // "경로": every listed member's trail.
    void setShowAll(bool on);
    // While paused (a replay owns the map) nothing is shown: pausing clears every trail on the
    // page, resuming draws the wanted ones again.
    void setPaused(bool paused);

    // The page was loaded anew: the wanted trails are read and drawn again.
    void drawAgain();

    // The phones whose trail is on the page (or asked for it).
    QList<QString> shownPhones() const { return m_shown.keys(); }

    // [[lon, lat, seconds-ago], ...] oldest first, as the page takes it; degrees to six
    // decimals (about 0.1 m), so a long trail stays a short text.
    static QString TrailJson(const QList<TrailPoint>& points, qint64 now);

private:
    QSet<QString> wanted() const;
    void reconcile();
    void ask(const QString& phone, qint64 now);
    void clear(const QString& phone);
    void onTrail(const QString& phone, const QList<TrailPoint>& points);
    void onReported(int row);

    StaffListModel* m_list;
    HistoryQueries* m_history;
    MapCalls& m_page;
    qint64 m_trailMs;
    Clock m_clock;
    QString m_selected;
    bool m_showAll = false;
    bool m_paused = false;
    QHash<QString, qint64> m_shown;  // phone -> when its trail was last asked
    QSet<QString> m_reported;        // shown members who reported since
    QSet<QString> m_reading;         // asked and not yet answered
    QTimer m_tick;
};
