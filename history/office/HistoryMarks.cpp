/*
 * Stores a handled mark in one transaction and reads back the row that stands for its event, so
 * the caller learns whose mark counts. The connection is opened on the first mark and kept for
 * later ones, or is one lent by the event watch. Failures come back as false with a reason, and
 * the watch's worker calls again after a pause.
 */
#include "history/office/HistoryMarks.h"

#include "history/core/HistoryDialect.h"
#include "history/file/HistoryFile.h"
#include "history/office/HistoryServer.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

HistoryMarks::HistoryMarks(const HistoryPlace& place) : m_place(place) {}

HistoryMarks::~HistoryMarks()
{
    drop();
}

void HistoryMarks::drop()
{
    HistoryFile::dropConnection(m_db, m_connection);
}

// m_lent stays set even when db is invalid, so from the first call on open() fails rather than
// making a connection of its own.
void HistoryMarks::lend(const QSqlDatabase& db)
{
    drop();
    m_db = db;
    m_lent = true;
}

bool HistoryMarks::open(QString* why)
{
    if (m_db.isOpen())
        return true;
    if (m_lent) {
        *why = QStringLiteral("not connected to the office history");
        return false;
    }
    drop();
    m_connection = HistoryFile::uniqueConnectionName("marks");
    if (m_place.isServer())
        return HistoryServer::open(m_place, m_connection, &m_db, why);
    // The writer makes the file and its tables; marks wait for it.
    if (!QFileInfo(m_place.file).isFile()) {
        *why = QStringLiteral("no history file at %1").arg(m_place.shown());
        return false;
    }
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(m_place.file);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (m_db.open())
        return true;
    *why = m_db.lastError().text().trimmed();
    return false;
}

bool HistoryMarks::mark(const HandledMark& mark, HandledMark* standing, QString* why)
{
    if (!open(why))
        return false;
    // A null QString would be bound as SQL NULL, which no "=" matches, so the SELECT below would
    // miss the row; phone is treated the same way.
    const QString store = m_place.store.isNull() ? QStringLiteral("") : m_place.store;
    auto failed = [&](const QSqlQuery& q) {
        *why = q.lastError().text().trimmed();
        m_db.rollback();
        if (HistorySql::saysConnectionLost(m_db, q.lastError()))
            drop();
        return false;
    };
    if (!m_db.transaction()) {
        *why = m_db.lastError().text().trimmed();
        drop();
        return false;
    }
    QSqlQuery insert(m_db);
    // A conflict is no error: if A marked at 1000 and B marks the same event at 1200, B's insert
    // adds nothing and the SELECT returns A and 1000.
    insert.prepare(QStringLiteral("INSERT INTO event_handled (store, t, kind, phone, by_login, by_host, at)"
                                  " VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"));
    for (const QVariant& v : {QVariant(store), QVariant(mark.t), QVariant(mark.kind), QVariant(mark.phone.isNull() ? QStringLiteral("") : mark.phone),
                              QVariant(mark.by), QVariant(mark.host), QVariant(mark.at)})
        insert.addBindValue(v);
    if (!insert.exec())
        return failed(insert);
    QSqlQuery read(m_db);
    read.prepare(QStringLiteral("SELECT by_login, by_host, at FROM event_handled"
                                " WHERE store = ? AND t = ? AND kind = ? AND phone = ?"));
    for (const QVariant& v : {QVariant(store), QVariant(mark.t), QVariant(mark.kind), QVariant(mark.phone.isNull() ? QStringLiteral("") : mark.phone)})
        read.addBindValue(v);
    if (!read.exec() || !read.next())
        return failed(read);
    *standing = mark;
    standing->by = read.value(0).toString();
    standing->host = read.value(1).toString();
    standing->at = read.value(2).toLongLong();
    // Ends the SELECT before the commit, since an active one keeps its read lock in SQLite.
    read.finish();
    if (m_place.isServer()) {
        QSqlQuery notify(m_db);
        // PostgreSQL delivers this only on commit, so a rolled back mark is never announced. The
        // payload is the store, which EventWatch's listener compares with its own.
        notify.prepare(QStringLiteral("SELECT pg_notify('ridewatch_handled', ?)"));
        notify.addBindValue(store);
        if (!notify.exec())
            return failed(notify);
    }
    if (!m_db.commit()) {
        *why = m_db.lastError().text().trimmed();
        m_db.rollback();
        return false;
    }
    return true;
}
