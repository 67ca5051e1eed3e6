#pragma once
// The event log's tests make their events and read the rows the panel shows the same way.

#include "monitor/events/EventLogDock.h"
#include "monitor/events/EventLogModel.h"

#include <QList>

inline StaffEvent Event(qint64 t, const QString& kind, const QString& phone = QString(),
                        const QString& name = QString(), const QString& text = QStringLiteral("내용"))
{
    return StaffEvent{t, kind, phone, name, text};
}

// The shown rows' times, top to bottom.
inline QList<qint64> ShownTimes(const EventLogDock& dock)
{
    QList<qint64> times;
    for (int row = 0; row < dock.shown()->rowCount(); ++row)
        times << dock.model()->event(dock.shown()->mapToSource(dock.shown()->index(row, 0)).row()).t;
    return times;
}
