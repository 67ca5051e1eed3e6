#pragma once
// What the history keeps: staff reports as received and events of the link, and what the
// reader gives back from them.

#include <QString>
#include <QtGlobal>

// One staff report. t is the time of receipt in milliseconds since the epoch (UTC); x and y
// are KATEC metres as on the wire, lon and lat the converted WGS84 degrees.
struct PositionReport {
    qint64 t = 0;
    QString phone;
    QString name;
    qint32 x = 0;
    qint32 y = 0;
    double lon = 0;
    double lat = 0;
    bool connected = false;
};

// Something that happened on the link or to a member (kind is a short word such as "link").
struct HistoryEvent {
    qint64 t = 0;
    QString kind;
    QString phone;
    QString name;
    QString text;
};

// One point of a member's trail.
struct TrailPoint {
    qint64 t = 0;
    double lon = 0;
    double lat = 0;
};

// The first and last time the history holds; empty when it holds nothing.
struct HistoryRange {
    qint64 first = 0;
    qint64 last = 0;
    bool empty = true;
};

// A member the history holds points of, with the last name seen.
struct HistoryMember {
    QString phone;
    QString name;
};
