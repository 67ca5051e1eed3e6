#pragma once
// Where the link hands what it heard for keeping: every staff report it accepted and every
// event of the connection. The program keeps them in its history; a driver without one sets
// none. Called on the window's thread; an implementation must return at once.

#include <QString>
#include <QtGlobal>

class StaffReportLog {
public:
    virtual ~StaffReportLog() = default;
    // One accepted ZM0001 report: the name as cut for the list, KATEC x and y in whole metres
    // (0 when not usable), the converted longitude and latitude (0 without a position).
    virtual void staffReported(const QString& phone, const QString& name, qint64 x, qint64 y, double lon,
                               double lat, bool connected) = 0;
    // Something that happened to the connection: kind a short word ("link"), text what.
    virtual void linkEvent(const QString& kind, const QString& text) = 0;
};
