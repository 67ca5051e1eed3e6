#include "history/core/HistorySchema.h"

#include "history/core/HistoryDialect.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <vector>

namespace {

// Step i brings a history from version i to version i + 1, the same steps for the SQLite file
// and the office's PostgreSQL database (HistorySql::render fills in the type words). Steps are
// only ever appended.
const std::vector<std::vector<const char*>> kSteps = {
    {
        // A member by telephone number, with the last name seen.
        "CREATE TABLE members (id {ID}, phone TEXT NOT NULL UNIQUE, name TEXT NOT NULL)",
        // Where a member was: one row a stored report, clustered by member and time, so that a
        // member's points between two times, and the last point at or before a time, are one
        // range of the key each. t: milliseconds since the epoch (UTC) of receipt; x, y: KATEC
        // metres; lon, lat: WGS84 as storedLongitude/storedLatitude. Nothing else, to keep a busy day small.
        "CREATE TABLE positions (member INTEGER NOT NULL, t {TIME} NOT NULL, x INTEGER NOT NULL,"
        " y INTEGER NOT NULL, lon INTEGER NOT NULL, lat INTEGER NOT NULL, PRIMARY KEY (member, t)){NOROWID}",
        // Who a member was and whether connected, from time t on: one row at the first report
        // and one at each change of name or connection. A point's name and state are those of
        // the member's last row here at or before the point's time.
        "CREATE TABLE member_states (member INTEGER NOT NULL, t {TIME} NOT NULL, name TEXT NOT NULL,"
        " connected INTEGER NOT NULL, PRIMARY KEY (member, t)){NOROWID}",
        "CREATE TABLE events (t {TIME} NOT NULL, kind TEXT NOT NULL, phone TEXT NOT NULL, name TEXT NOT NULL,"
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
        "CREATE TABLE rounds (phone TEXT NOT NULL, left_at {TIME} NOT NULL, back_at {TIME} NOT NULL,"
        " day TEXT NOT NULL, name TEXT NOT NULL, finished INTEGER NOT NULL, distance_m {REAL} NOT NULL,"
        " top_kmh {REAL} NOT NULL, farthest_m {REAL} NOT NULL, farthest_x INTEGER NOT NULL, farthest_y INTEGER NOT NULL,"
        " stops TEXT NOT NULL, PRIMARY KEY (phone, left_at)){NOROWID}",
        // The days of a report and their counts; pruning by the time a round ended.
        "CREATE INDEX rounds_day ON rounds (day, finished)",
        "CREATE INDEX rounds_back ON rounds (back_at)",
    },
    {
        // Rows belong to a store's account (the cleaned login ID; empty in a file of one PC), so
        // several stores share one office database. A phone names a member within its store;
        // positions and states belong to their member's store.
        "CREATE TABLE members_v3 (id {ID}, store TEXT NOT NULL DEFAULT '', phone TEXT NOT NULL,"
        " name TEXT NOT NULL, UNIQUE (store, phone))",
        "INSERT INTO members_v3 (id, store, phone, name) SELECT id, '', phone, name FROM members",
        "DROP TABLE members",
        "ALTER TABLE members_v3 RENAME TO members",
        // Events get a number of their own, to be read in the order they were stored and from
        // where a monitor left off.
        "CREATE TABLE events_v3 (id {ID}, store TEXT NOT NULL DEFAULT '', t {TIME} NOT NULL, kind TEXT NOT NULL,"
        " phone TEXT NOT NULL, name TEXT NOT NULL, text TEXT NOT NULL)",
        "INSERT INTO events_v3 (store, t, kind, phone, name, text) SELECT '', t, kind, phone, name, text FROM events"
        " ORDER BY t",
        "DROP TABLE events",
        "ALTER TABLE events_v3 RENAME TO events",
        "CREATE INDEX events_store_t ON events (store, t)",
        "ALTER TABLE rounds ADD COLUMN store TEXT NOT NULL DEFAULT ''",
        // Who marked an event handled ("확인") and when: the login ID, the computer's name, and
        // milliseconds since the epoch (UTC). An event is named by its time, kind and member,
        // so an event still on its way to the history can be marked; the first mark stays.
        "CREATE TABLE event_handled (store TEXT NOT NULL, t {TIME} NOT NULL, kind TEXT NOT NULL,"
        " phone TEXT NOT NULL, by_login TEXT NOT NULL, by_host TEXT NOT NULL, at {TIME} NOT NULL,"
        " PRIMARY KEY (store, t, kind, phone)){NOROWID}",
        "CREATE INDEX event_handled_at ON event_handled (store, at)",
    },
    {
        // A round is named within its store: two stores may count the same member (one phone)
        // leaving at the same moment.
        "CREATE TABLE rounds_v4 (store TEXT NOT NULL DEFAULT '', phone TEXT NOT NULL, left_at {TIME} NOT NULL,"
        " back_at {TIME} NOT NULL, day TEXT NOT NULL, name TEXT NOT NULL, finished INTEGER NOT NULL,"
        " distance_m {REAL} NOT NULL, top_kmh {REAL} NOT NULL, farthest_m {REAL} NOT NULL,"
        " farthest_x INTEGER NOT NULL, farthest_y INTEGER NOT NULL, stops TEXT NOT NULL,"
        " PRIMARY KEY (store, phone, left_at)){NOROWID}",
        "INSERT INTO rounds_v4 (store, phone, left_at, back_at, day, name, finished, distance_m, top_kmh, farthest_m,"
        " farthest_x, farthest_y, stops) SELECT store, phone, left_at, back_at, day, name, finished, distance_m,"
        " top_kmh, farthest_m, farthest_x, farthest_y, stops FROM rounds",
        "DROP TABLE rounds",
        "ALTER TABLE rounds_v4 RENAME TO rounds",
        "CREATE INDEX rounds_day ON rounds (store, day, finished)",
        "CREATE INDEX rounds_back ON rounds (store, back_at)",
        // The members copied with their numbers in the step before: the next number follows them.
        "{PG}SELECT setval(pg_get_serial_sequence('members', 'id'), coalesce(max(id), 0) + 1, false) FROM members",
    },
    {
        // The office database: one store's own. Its row numbers are the server's alone, so no
        // monitor can take the numbers the next members or events would get.
        "{PG}ALTER TABLE members ALTER COLUMN id SET GENERATED ALWAYS",
        "{PG}ALTER TABLE events ALTER COLUMN id SET GENERATED ALWAYS",
        // The recording lease: the monitor that holds it (the login, the computer, a random id
        // of the running monitor) records; epoch counts the takeovers, and every write checks in
        // its own transaction that the epoch is still its own. renewed_at is the server's clock.
        // covered_t: the time of the newest report the holder has stored, so that the others
        // know how far the stored history covers what they hold.
        "{PG}CREATE TABLE ridewatch_lease (id INTEGER PRIMARY KEY CHECK (id = 1), holder_login TEXT NOT NULL DEFAULT '',"
        " holder_host TEXT NOT NULL DEFAULT '', holder_id TEXT NOT NULL DEFAULT '', epoch BIGINT NOT NULL DEFAULT 0,"
        " renewed_at TIMESTAMPTZ NOT NULL DEFAULT '-infinity', covered_t BIGINT NOT NULL DEFAULT 0)",
        "{PG}INSERT INTO ridewatch_lease (id) VALUES (1)",
        // Positions by day (UTC), so that a day goes by dropping its table; the key holds the
        // grid position too, so a member's points over a range are read from the index alone.
        "{PG}CREATE TABLE positions_by_day (member INTEGER NOT NULL, t BIGINT NOT NULL, x INTEGER NOT NULL,"
        " y INTEGER NOT NULL, lon INTEGER NOT NULL, lat INTEGER NOT NULL, PRIMARY KEY (member, t) INCLUDE (x, y))"
        " PARTITION BY RANGE (t)",
        "{PG}DO $do$ DECLARE d BIGINT; BEGIN"
        " FOR d IN SELECT DISTINCT floor(t / 86400000.0)::BIGINT FROM positions LOOP"
        "  EXECUTE format('CREATE TABLE %I PARTITION OF positions_by_day FOR VALUES FROM (%s) TO (%s)',"
        "   'positions_' || to_char(to_timestamp(d * 86400) AT TIME ZONE 'UTC', 'YYYYMMDD'), d * 86400000,"
        "   (d + 1) * 86400000);"
        " END LOOP; END $do$",
        "{PG}INSERT INTO positions_by_day (member, t, x, y, lon, lat) SELECT member, t, x, y, lon, lat FROM positions",
        "{PG}DROP TABLE positions",
        "{PG}ALTER TABLE positions_by_day RENAME TO positions",
        "{PG}ALTER INDEX positions_by_day_pkey RENAME TO positions_pkey",
        // The store's role owns nothing: it makes the days it writes into and drops the days it
        // prunes through these two, which run as the tables' owner: at most 32 days a call, of
        // the years 1970 to 9999, and only the day tables of positions are dropped.
        "{PG}DO $do$ BEGIN EXECUTE format($f$"
        "CREATE FUNCTION ridewatch_add_days(days BIGINT[]) RETURNS BIGINT[] LANGUAGE plpgsql SECURITY DEFINER"
        " SET search_path = %I, pg_temp AS $b$"
        " DECLARE d BIGINT; made BIGINT[] := '{}'; name TEXT;"
        " BEGIN"
        "  FOREACH d IN ARRAY days[1:32] LOOP"
        "   CONTINUE WHEN d IS NULL OR d < 0 OR d > 2932896;"
        "   name := 'positions_' || to_char(to_timestamp(d * 86400) AT TIME ZONE 'UTC', 'YYYYMMDD');"
        "   IF to_regclass(name) IS NULL THEN"
        "    EXECUTE format('CREATE TABLE %%I PARTITION OF positions FOR VALUES FROM (%%s) TO (%%s)', name,"
        "     d * 86400000, (d + 1) * 86400000);"
        "   END IF;"
        "   made := made || d;"
        "  END LOOP;"
        "  RETURN made;"
        " END $b$$f$, current_schema()); END $do$",
        "{PG}DO $do$ BEGIN EXECUTE format($f$"
        "CREATE FUNCTION ridewatch_drop_days(before_t BIGINT) RETURNS INTEGER LANGUAGE plpgsql SECURITY DEFINER"
        " SET search_path = %I, pg_temp AS $b$"
        " DECLARE r RECORD; dropped INTEGER := 0;"
        " BEGIN"
        "  FOR r IN SELECT c.relname FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid"
        "   WHERE i.inhparent = 'positions'::regclass AND c.relname ~ '^positions_[0-9]{8}$' ORDER BY c.relname LOOP"
        "   IF (extract(epoch FROM to_date(substr(r.relname, 11), 'YYYYMMDD'))::BIGINT + 86400) * 1000 <= before_t THEN"
        "    EXECUTE format('DROP TABLE %%I', r.relname);"
        "    dropped := dropped + 1;"
        "   END IF;"
        "  END LOOP;"
        "  RETURN dropped;"
        " END $b$$f$, current_schema()); END $do$",
        "{PG}REVOKE ALL ON FUNCTION ridewatch_add_days(BIGINT[]) FROM PUBLIC",
        "{PG}REVOKE ALL ON FUNCTION ridewatch_drop_days(BIGINT) FROM PUBLIC",
    },
};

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
    return HistorySql::readVersion(db, error);
}

bool migrate(QSqlDatabase& db, QString* error)
{
    const HistoryDialect dialect = HistorySql::dialectOf(db);
    for (;;) {
        if (!db.transaction()) {
            *error = db.lastError().text();
            return false;
        }
        // Read again inside the transaction: another program may have migrated meanwhile.
        QSqlQuery q(db);
        bool ok = HistorySql::lockForMigration(db, error);
        const int version = ok ? versionOf(db, error) : -1;
        ok = ok && version >= 0;
        if (ok && version >= currentVersion()) {
            db.commit();
            return true;
        }
        if (ok)
            for (const char* statement : kSteps[size_t(version)]) {
                const QString sql = HistorySql::render(dialect, statement);
                ok = ok && (sql.isEmpty() || HistorySql::run(q, sql, error));
            }
        ok = ok && HistorySql::writeVersion(db, version + 1, error);
        if (!ok || !db.commit()) {
            if (ok)
                *error = db.lastError().text();
            db.rollback();
            return false;
        }
    }
}

}  // namespace HistorySchema
