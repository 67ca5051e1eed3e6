#include "history/HistorySchema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <vector>

namespace {

// Step i brings a file from version i to version i + 1. Steps are only ever appended.
const std::vector<std::vector<const char*>> kSteps = {
    {
        // A member by telephone number, with the last name seen.
        "CREATE TABLE members (id INTEGER PRIMARY KEY, phone TEXT NOT NULL UNIQUE, name TEXT NOT NULL)",
        // Where a member was: one row a stored report, clustered by member and time, so that a
        // member's points between two times, and the last point at or before a time, are one
        // range of the key each. t: milliseconds since the epoch (UTC) of receipt; x, y: KATEC
        // metres; lon, lat: WGS84 as storedLongitude/storedLatitude. Nothing else, to keep a busy day small.
        "CREATE TABLE positions (member INTEGER NOT NULL, t INTEGER NOT NULL, x INTEGER NOT NULL,"
        " y INTEGER NOT NULL, lon INTEGER NOT NULL, lat INTEGER NOT NULL, PRIMARY KEY (member, t)) WITHOUT ROWID",
        // Who a member was and whether connected, from time t on: one row at the first report
        // and one at each change of name or connection. A point's name and state are those of
        // the member's last row here at or before the point's time.
        "CREATE TABLE member_states (member INTEGER NOT NULL, t INTEGER NOT NULL, name TEXT NOT NULL,"
        " connected INTEGER NOT NULL, PRIMARY KEY (member, t)) WITHOUT ROWID",
        "CREATE TABLE events (t INTEGER NOT NULL, kind TEXT NOT NULL, phone TEXT NOT NULL, name TEXT NOT NULL,"
        " text TEXT NOT NULL)",
        "CREATE INDEX events_t ON events (t)",
    },
    {
        // A member's delivery round, one row as it ended: kept so that a day's counts survive a
        // restart and a report can read them. day: the business day it counts for, yyyy-MM-dd
        // as the caller gave it; left_at, back_at: milliseconds since the epoch (UTC) it began
        // and ended (or was cut off); name: the member's name at its end; distances in metres,
        // farthest_x/_y in KATEC metres; stops: a JSON array of [t, duration_ms, x, y], one a
        // stop, t in milliseconds since the epoch (UTC), x and y KATEC metres. A member cannot
        // leave twice in one millisecond, so (phone, left_at) names the round: a round recorded
        // again replaces itself and is not counted twice.
        "CREATE TABLE rounds (phone TEXT NOT NULL, left_at INTEGER NOT NULL, back_at INTEGER NOT NULL,"
        " day TEXT NOT NULL, name TEXT NOT NULL, finished INTEGER NOT NULL, distance_m REAL NOT NULL,"
        " top_kmh REAL NOT NULL, farthest_m REAL NOT NULL, farthest_x INTEGER NOT NULL, farthest_y INTEGER NOT NULL,"
        " stops TEXT NOT NULL, PRIMARY KEY (phone, left_at)) WITHOUT ROWID",
        // The days of a report and their counts; pruning by the time a round ended.
        "CREATE INDEX rounds_day ON rounds (day, finished)",
        "CREATE INDEX rounds_back ON rounds (back_at)",
    },
};

bool Run(QSqlQuery& q, const QString& sql, QString* error)
{
    if (q.exec(sql))
        return true;
    *error = q.lastError().text();
    return false;
}

}  // namespace

namespace HistorySchema {

int currentVersion()
{
    return int(kSteps.size());
}

QString storedStops(const QList<RoundStop>& stops)
{
    QJsonArray array;
    for (const RoundStop& stop : stops)
        array.append(QJsonArray{stop.t, stop.durationMs, stop.x, stop.y});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QList<RoundStop> stopsFromStored(const QString& text)
{
    QList<RoundStop> stops;
    const QJsonArray array = QJsonDocument::fromJson(text.toUtf8()).array();
    for (const QJsonValue& value : array) {
        const QJsonArray stop = value.toArray();
        if (stop.size() == 4)
            stops.append({stop.at(0).toInteger(), stop.at(1).toInteger(), stop.at(2).toInteger(), stop.at(3).toInteger()});
    }
    return stops;
}

int versionOf(QSqlDatabase& db, QString* error)
{
    QSqlQuery q(db);
    if (!Run(q, QStringLiteral("PRAGMA user_version"), error))
        return -1;
    if (!q.next()) {
        *error = QStringLiteral("no schema version");
        return -1;
    }
    return q.value(0).toInt();
}

bool migrate(QSqlDatabase& db, QString* error)
{
    const int from = versionOf(db, error);
    if (from < 0)
        return false;
    for (int version = from; version < currentVersion(); ++version) {
        if (!db.transaction()) {
            *error = db.lastError().text();
            return false;
        }
        QSqlQuery q(db);
        bool ok = true;
        for (const char* statement : kSteps[size_t(version)])
            ok = ok && Run(q, QString::fromLatin1(statement), error);
        ok = ok && Run(q, QStringLiteral("PRAGMA user_version = %1").arg(version + 1), error);
        if (!ok || !db.commit()) {
            if (ok)
                *error = db.lastError().text();
            db.rollback();
            return false;
        }
    }
    return true;
}

}  // namespace HistorySchema
