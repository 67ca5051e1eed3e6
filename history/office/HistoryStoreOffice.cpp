// The history store's part on a store's office database: the connection, the fence of the
// recording lease in every write, the day tables, the notices, and the store's measured share.

#include "history/core/HistoryStore.h"

#include "history/core/HistoryDialect.h"
#include "history/file/HistoryFile.h"
#include "history/core/HistorySchema.h"
#include "history/office/HistoryServer.h"
#include "history/core/StoreValues.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cstdio>

using StoreValues::DayOf;
using StoreValues::Text;
using StoreValues::TextValue;

bool HistoryStore::coverDays(const std::deque<PositionReport>& reports, QString* why)
{
    QSet<qint64> wanted;
    for (const PositionReport& r : reports)
        if (!m_days.contains(DayOf(r.t)))
            wanted.insert(DayOf(r.t));
    if (wanted.isEmpty())
        return true;
    // The day after the newest too, so that the day tables are there before midnight and
    // making one does not wait behind a long read at the turn of the day.
    const qint64 newest = *std::max_element(wanted.cbegin(), wanted.cend());
    if (!m_days.contains(newest + 1))
        wanted.insert(newest + 1);
    QStringList days;
    for (qint64 d : wanted)
        days << QString::number(d);
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT ridewatch_add_days(CAST(? AS BIGINT[]))"));
    q.addBindValue(QStringLiteral("{%1}").arg(days.join(QLatin1Char(','))));
    if (!q.exec() || !q.next()) {
        *why = Text(q.lastError());
        return false;
    }
    // The days the server has a table for: a report of any other day (a clock far off) is not stored.
    QString made = q.value(0).toString();
    made.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    for (const QString& d : made.split(QLatin1Char(','), Qt::SkipEmptyParts))
        m_days.insert(d.toLongLong());
    return true;
}

bool HistoryStore::fence(qint64 coveredT, QString* why)
{
    if (m_fenceHolder.isEmpty()) {
        *why = QStringLiteral("this monitor does not hold the store's recording lease");
        m_leaseLost = true;
        return false;
    }
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE ridewatch_lease SET renewed_at = now(), covered_t = greatest(covered_t, ?)"
                             " WHERE id = 1 AND holder_id = ? AND epoch = ?"));
    q.addBindValue(coveredT);
    q.addBindValue(m_fenceHolder);
    q.addBindValue(m_fenceEpoch);
    if (!q.exec()) {
        *why = Text(q.lastError());
        return false;
    }
    if (q.numRowsAffected() == 1)
        return true;
    m_leaseLost = true;
    m_fenceHolder.clear();
    *why = QStringLiteral("another monitor of the store has taken over recording");
    return false;
}

void HistoryStore::notifyStored()
{
    QSqlQuery notify(m_db);
    notify.prepare(QStringLiteral("SELECT pg_notify('ridewatch_events', ?)"));
    notify.addBindValue(TextValue(m_place.store));
    // The rows are stored: a notice that does not go out only leaves the others to find them
    // at their next look.
    if (!notify.exec())
        std::fprintf(stderr, "history: the other monitors could not be told of new events (%s)\n",
                     qPrintable(Text(notify.lastError())));
}

bool HistoryStore::startRecording(const QString& holderId, qint64 epoch, QString* why)
{
    if (!isOpen()) {
        *why = QStringLiteral("the history file is not open");
        return false;
    }
    forgetCaches();
    m_fenceHolder = holderId;
    m_fenceEpoch = epoch;
    m_leaseLost = false;
    // Up to where the store's events are stored: the first batch written goes on from there.
    QSqlQuery last(m_db);
    last.prepare(QStringLiteral("SELECT coalesce(max(t), 0) FROM events WHERE store = ?"));
    last.addBindValue(TextValue(m_place.store));
    if (!last.exec() || !last.next()) {
        *why = Text(last.lastError());
        failed(why);
        return false;
    }
    m_catchUpAfterT = last.value(0).toLongLong();
    m_catchingUp = true;
    return true;
}

HistoryStore::Opened HistoryStore::openServer(QString* why)
{
    m_connection = HistoryFile::uniqueConnectionName("writer");
    if (!HistoryServer::open(m_place, m_connection, &m_db, why, m_password)) {
        // Who we are was refused: trying again does not help until a setting changes.
        const bool refused = HistoryServer::refusedLogin(*why) || !m_db.isValid();
        close();
        return refused ? Opened::Off : Opened::Failed;
    }
    QString schemaError;
    const int version = HistorySchema::versionOf(m_db, &schemaError);
    if (version < 0) {
        *why = schemaError;
        close();
        return Opened::Failed;
    }
    if (version > HistorySchema::currentVersion()) {
        *why = QStringLiteral("the office database was set up by a newer version of the program (schema %1, this one"
                              " knows %2)").arg(version).arg(HistorySchema::currentVersion());
        close();
        return Opened::Off;
    }
    // A store's role may not change the tables: the office's setup command brings the schema up
    // to date. A role that owns them (one store, one database) migrates here as the file does.
    if (version < HistorySchema::currentVersion() && !HistorySchema::migrate(m_db, &schemaError)) {
        // A server that went away meanwhile (a restart, a failover to its standby) is asked
        // again, as one that did not answer; only a server that answers and refuses is final.
        if (QSqlQuery ping(m_db); !ping.exec(QStringLiteral("SELECT 1"))) {
            *why = schemaError;
            close();
            return Opened::Failed;
        }
        *why = QStringLiteral("the office database's tables are older than this program (schema %1) and cannot be"
                              " brought up to date from here (%2); run ridewatch-history office-setup")
                   .arg(version)
                   .arg(schemaError);
        close();
        return Opened::Off;
    }
    if (!prepareStatements(why)) {
        const bool lost = HistorySql::saysConnectionLost(m_db, QSqlError());
        close();
        return lost ? Opened::Failed : Opened::Off;
    }
    m_fenceHolder.clear();
    return Opened::Ready;
}

qint64 HistoryStore::serverUsedBytes(QString* why)
{
    // The store's database is the store's alone: its size on the server's disk is its share,
    // measured each time, never worked out from rows.
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT pg_database_size(current_database())")) || !q.next()) {
        *why = Text(q.lastError());
        failed(why);
        return -1;
    }
    return q.value(0).toLongLong();
}
