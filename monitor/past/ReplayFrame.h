#pragma once
// What a replay shows on the map, and the page calls that take it from one moment to the
// next: removeRider for members who are no longer there, addRider for members who appeared,
// moved or were renamed; members standing still cost no call.

#include "history/core/HistoryTypes.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class MapCalls;

class ReplayFrame {
public:
    // Brings the page to the members of a snapshot (only the connected ones are shown);
    // the number of page calls made.
    int show(const QList<PositionReport>& members, MapCalls& page);
    // Takes every replayed marker off the page.
    void clear(MapCalls& page);
    // Draws every replayed marker again (a page loaded anew).
    void redraw(MapCalls& page) const;
    QStringList phones() const { return m_shown.keys(); }

private:
    struct Marker {
        QString name;
        QString lon;
        QString lat;
        bool operator==(const Marker&) const = default;
    };
    QHash<QString, Marker> m_shown;
};
