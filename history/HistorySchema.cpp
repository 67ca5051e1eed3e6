#include "history/HistorySchema.h"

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
