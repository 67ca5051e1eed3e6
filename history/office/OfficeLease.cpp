/*
 * Takes, renews and gives back the recording lease, the row with id 1 in ridewatch_lease. One call
 * of check() tries to renew, then to take, then reads who holds the row. m_epoch is above 0 only
 * while the lease counts as held, and it decides whether check() renews and whether release() does
 * anything. recordAlone() repeats check() and hands the holder id and epoch to the store for its
 * fence.
 */
#include "history/office/OfficeLease.h"

#include "history/core/HistoryStore.h"

#include <QDeadlineTimer>
#include <QThread>

#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QUuid>
#include <QVariant>

// A null login would be bound as SQL NULL, so an empty string takes its place.
OfficeLease::OfficeLease(const QString& login, int takeoverMs)
    : m_login(login.isNull() ? QStringLiteral("") : login), m_host(QSysInfo::machineHostName()),
      m_id(QUuid::createUuid().toString(QUuid::WithoutBraces)), m_takeoverMs(takeoverMs)
{
}

OfficeLease::State OfficeLease::failed(const QSqlQuery& q, QString* why)
{
    *why = q.lastError().text().trimmed();
    // Not held after a failed statement, so the next check skips renewing and tries to take the
    // lease.
    m_epoch = 0;
    // No lease table, or no right to it: the store's database is of an older setup.
    const QString code = q.lastError().nativeErrorCode();
    if (code == QLatin1String("42P01") || code == QLatin1String("42501"))
        return State::Refused;
    return State::Unreachable;
}

OfficeLease::State OfficeLease::check(QSqlDatabase& db, QString* why)
{
    QSqlQuery q(db);
    if (m_epoch > 0) {
        q.prepare(QStringLiteral("UPDATE ridewatch_lease SET renewed_at = now() WHERE id = 1 AND holder_id = ?"
                                 " AND epoch = ? RETURNING covered_t"));
        q.addBindValue(m_id);
        q.addBindValue(m_epoch);
        if (!q.exec())
            return failed(q, why);
        if (q.next()) {
            m_coveredT = q.value(0).toLongLong();
            return State::Held;
        }
        // Taken by another while this monitor was away.
        m_epoch = 0;
    }
    // Free (given back), or not renewed within the takeover by the server's clock.
    q.prepare(QStringLiteral("UPDATE ridewatch_lease SET holder_login = ?, holder_host = ?, holder_id = ?,"
                             " epoch = epoch + 1, renewed_at = now() WHERE id = 1 AND (holder_id = ''"
                             " OR renewed_at < now() - make_interval(secs => ?)) RETURNING epoch, covered_t"));
    for (const QVariant& v : {QVariant(m_login), QVariant(m_host), QVariant(m_id), QVariant(m_takeoverMs / 1000.0)})
        q.addBindValue(v);
    // When two monitors try at once, the row lock makes the second wait; it then finds renewed_at
    // fresh and changes nothing.
    if (!q.exec())
        return failed(q, why);
    if (q.next()) {
        m_epoch = q.value(0).toLongLong();
        m_coveredT = q.value(1).toLongLong();
        m_other.clear();
        return State::Held;
    }
    q.prepare(QStringLiteral("SELECT holder_login, holder_host, covered_t FROM ridewatch_lease WHERE id = 1"));
    if (!q.exec())
        return failed(q, why);
    if (!q.next()) {
        *why = QStringLiteral("the store's database has no lease row; run ridewatch-history office-setup");
        return State::Refused;
    }
    m_other = QStringLiteral("%1 on %2").arg(q.value(0).toString(), q.value(1).toString());
    m_coveredT = q.value(2).toLongLong();
    return State::HeldByOther;
}

void OfficeLease::release(QSqlDatabase& db)
{
    if (m_epoch <= 0 || !db.isOpen())
        return;
    QSqlQuery q(db);
    // The epoch stays in the row: given back at 7, the next holder gets 8, and a write still
    // carrying 7 matches nothing.
    q.prepare(QStringLiteral("UPDATE ridewatch_lease SET holder_id = '', renewed_at = '-infinity' WHERE id = 1"
                             " AND holder_id = ? AND epoch = ?"));
    q.addBindValue(m_id);
    q.addBindValue(m_epoch);
    q.exec();
    m_epoch = 0;
}

bool OfficeLease::recordAlone(HistoryStore& store, const QString& login, QString* why, int waitMs)
{
    // This object goes at the end of the call without giving the lease back; the store's fenced
    // writes renew the row from then on.
    OfficeLease lease(login, 2000);
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        switch (lease.check(store.database(), why)) {
        case State::Held:
            return store.startRecording(lease.holderId(), lease.epoch(), why);
        case State::HeldByOther:
            // With waitMs 0 the deadline has already passed here, so the lease is asked for just
            // once.
            if (deadline.hasExpired()) {
                *why = QStringLiteral("another monitor (%1) records for the store").arg(lease.otherHolder());
                return false;
            }
            QThread::msleep(100);
            break;
        default:
            return false;
        }
    }
}
