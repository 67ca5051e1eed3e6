#pragma once
// Something that happened to a listed member or to the link, as the roster tells it: the
// event log shows it, the history keeps it, the tray and the bell announce the kinds the
// operator chose.

#include <QString>
#include <QtGlobal>

struct StaffEvent {
    qint64 t = 0;     // milliseconds since the epoch (UTC)
    QString kind;     // one of the kinds below
    QString phone;    // empty for the link's events
    QString name;
    QString text;     // a short sentence for the log
    // Who marked it handled, so the other operators of the office see it is taken care of.
    QString handledBy;    // their login ID
    QString handledHost;  // the name of the computer they marked it on
    qint64 handledAt = 0;  // milliseconds since the epoch (UTC); 0 while not handled

    bool handled() const { return handledAt > 0; }
    // An event is named by its time, kind and member: the same three are the same event,
    // whichever computer saw it and whatever its text says.
    bool sameEvent(const StaffEvent& o) const { return t == o.t && kind == o.kind && phone == o.phone; }

    // The kinds, as stored and as named in notify_kinds.
    static QString linkDropped() { return QStringLiteral("link_dropped"); }
    static QString linkRestored() { return QStringLiteral("link_restored"); }
    static QString joined() { return QStringLiteral("joined"); }
    static QString left() { return QStringLiteral("left"); }
    static QString stale() { return QStringLiteral("stale"); }
    static QString lost() { return QStringLiteral("lost"); }
    static QString stopped() { return QStringLiteral("stopped"); }
    static QString arrived() { return QStringLiteral("arrived"); }
    static QString departed() { return QStringLiteral("departed"); }
    static QString overspeed() { return QStringLiteral("overspeed"); }
    static QString overspeedEnd() { return QStringLiteral("overspeed_end"); }
    // The monitor's own: an ended day's report filed into report_folder, or why it could not be.
    static QString reportFiled() { return QStringLiteral("report_filed"); }
    static QString reportFailed() { return QStringLiteral("report_failed"); }
};
