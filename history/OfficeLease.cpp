#include "history/OfficeLease.h"

#include "history/HistoryFile.h"
#include "history/HistoryServer.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// The first half of the lock's key, the same for every store: the second is the store's.
constexpr int kLeaseKeySpace = 0x72696465;

}  // namespace

OfficeLease::OfficeLease(const HistoryPlace& place) : m_place(place) {}

OfficeLease::~OfficeLease()
{
    release();
}

void OfficeLease::release()
{
    // Closing the connection ends the lock: nothing else to say to the server.
    m_held = false;
    HistoryFile::dropConnection(m_db, m_connection);
}

OfficeLease::State OfficeLease::check(QString* why)
{
    if (!m_db.isOpen()) {
        release();
        m_connection = HistoryFile::uniqueConnectionName("lease");
        if (!HistoryServer::open(m_place, m_connection, &m_db, why)) {
            const bool refused = HistoryServer::refusedLogin(*why);
            release();
            return refused ? State::Refused : State::Unreachable;
        }
    }
    QSqlQuery q(m_db);
    if (m_held) {
        // Still ours while this connection lives: a round trip shows that it does.
        if (q.exec(QStringLiteral("SELECT 1")) && q.next())
            return State::Held;
    } else {
        q.prepare(QStringLiteral("SELECT pg_try_advisory_lock(?, hashtext(?))"));
        q.addBindValue(kLeaseKeySpace);
        q.addBindValue(m_place.store);
        if (q.exec() && q.next()) {
            m_held = q.value(0).toBool();
            return m_held ? State::Held : State::HeldByOther;
        }
    }
    *why = q.lastError().text().trimmed();
    release();
    return State::Unreachable;
}
