#include "history/core/HistoryReader.h"

#include "history/core/HistoryDialect.h"
#include "history/file/HistoryFile.h"
#include "history/core/HistorySchema.h"
#include "history/office/HistoryServer.h"
#include "history/office/ReaderSlots.h"
#include "history/core/StoreValues.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <vector>

using StoreValues::Placeholders;

namespace {

// A read of the office database waits this long for another to end (a report of a long range).
constexpr int kSlotWaitMs = 60'000;

// A point's name and connection: the member's state row in force at the point's time (the
// member's current name should a row be missing).
const QString kStateJoin = QStringLiteral(
    "LEFT JOIN member_states s ON s.member = p.member"
    " AND s.t = (SELECT max(t) FROM member_states WHERE member = p.member AND t <= p.t)");
const QString kStateName = QStringLiteral("coalesce(s.name, m.name)");
const QString kStateConnected = QStringLiteral("coalesce(s.connected, 0)");

// The numbers of an array as PostgreSQL writes it ("{1,-2,3}"; empty or NULL: none).
void NumbersOf(const QString& text, std::vector<qint64>* numbers)
{
    numbers->clear();
    qint64 value = 0;
    bool negative = false;
    bool inNumber = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9') {
            value = value * 10 + (u - u'0');
            inNumber = true;
        } else if (u == u'-') {
            negative = true;
        } else {
            if (inNumber)
                numbers->push_back(negative ? -value : value);
            value = 0;
            negative = false;
            inNumber = false;
        }
    }
}

}  // namespace

struct HistoryReader::Statements {
    explicit Statements(const QSqlDatabase& db) : range(db), trail(db), snapshot(db)
    {
        for (QSqlQuery* q : {&range, &trail, &snapshot})
            q->setForwardOnly(true);
    }
    QSqlQuery range, trail, snapshot;
};

HistoryReader::HistoryReader(const HistoryPlace& place) : m_place(place), m_path(place.file) {}

HistoryReader::HistoryReader(const HistoryPlace& place, const QSqlDatabase& lent)
    : m_place(place), m_path(place.file), m_db(lent), m_lent(true)
{
}

HistoryReader::~HistoryReader()
{
    close();
}

void HistoryReader::close()
{
    m_statements.reset();
    if (m_lent)
        return;
    HistoryFile::dropConnection(m_db, m_connection);
    if (m_slot) {
        ReaderSlots::give();
        m_slot = false;
    }
}

bool HistoryReader::fail(const QString& what, const QSqlError& error)
{
    m_error = QStringLiteral("%1: %2").arg(what, error.text().trimmed());
    // A dead connection to the office database is dropped: the next read connects again.
    if (m_place.isServer() && HistorySql::saysConnectionLost(m_db, error)) {
        m_statements.reset();
        m_db.close();
    }
    return false;
}

bool HistoryReader::run(QSqlQuery& q, const QString& sql, const QVariantList& values, const QString& what)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return fail(what, q.lastError());
    for (const QVariant& value : values)
        q.addBindValue(value);
    if (!q.exec())
        return fail(what, q.lastError());
    return true;
}

bool HistoryReader::open()
{
    if (m_statements)
        return true;
    const QString shown = m_place.shown();
    if (m_lent) {
        if (!m_db.isOpen()) {
            m_error = QStringLiteral("cannot read the office history (%1): not connected").arg(shown);
            return false;
        }
    } else if (m_place.isServer()) {
        if (m_connection.isEmpty() || !m_db.isOpen()) {
            HistoryFile::dropConnection(m_db, m_connection);
            if (!m_slot && !(m_slot = ReaderSlots::take(kSlotWaitMs))) {
                m_error = QStringLiteral("cannot read the office history (%1): another read of it has not ended"
                                         " within %2 s").arg(shown).arg(kSlotWaitMs / 1000);
                return false;
            }
            m_connection = HistoryFile::uniqueConnectionName("reader");
            QString why;
            if (!HistoryServer::open(m_place, m_connection, &m_db, &why, {}, HistoryServer::Use::Reads)) {
                m_error = QStringLiteral("cannot open the office history (%1): %2").arg(shown, why);
                close();
                return false;
            }
        }
    } else if (!QFileInfo(m_path).isFile()) {
        m_error = QStringLiteral("no history file at %1").arg(shown);
        return false;
    }
    if (!m_lent && m_connection.isEmpty()) {
        m_connection = HistoryFile::uniqueConnectionName("reader");
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        m_db.setDatabaseName(m_path);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    }
    if (!m_db.isOpen() && !m_db.open())
        return fail(QStringLiteral("cannot open %1").arg(shown), m_db.lastError());
    QString why;
    const int version = HistorySchema::versionOf(m_db, &why);
    if (version < 0) {
        m_error = QStringLiteral("cannot read %1: %2").arg(shown, why);
        return false;
    }
    if (version == 0) {
        m_error = QStringLiteral("%1 is not a ridewatch history").arg(shown);
        return false;
    }
    auto statements = std::make_unique<Statements>(m_db);
    // Every bound below is found through the (member, t) key: one step into each member's
    // range, never a pass over the table.
    const bool prepared =
        statements->range.prepare(QStringLiteral(
            "SELECT min(first), max(last) FROM ("
            " SELECT (SELECT min(t) FROM positions WHERE member = m.id) AS first,"
            "        (SELECT max(t) FROM positions WHERE member = m.id) AS last FROM members m"
            " UNION ALL SELECT min(t), max(t) FROM events) AS r"))
        && statements->trail.prepare(QStringLiteral(
            "SELECT p.t, p.lon, p.lat FROM members m JOIN positions p ON p.member = m.id"
            " WHERE m.phone = ? AND p.t BETWEEN ? AND ? AND p.x > 0 AND p.y > 0 ORDER BY p.t"))
        && statements->snapshot.prepare(QStringLiteral(
            "SELECT m.phone, %1, p.t, p.x, p.y, p.lon, p.lat, %2 FROM members m"
            " JOIN positions p ON p.member = m.id"
            "  AND p.t = (SELECT max(t) FROM positions WHERE member = m.id AND t <= ?)"
            " %3 WHERE p.t >= ? ORDER BY m.phone")
                                             .arg(kStateName, kStateConnected, kStateJoin));
    if (!prepared) {
        QSqlError error;
        for (QSqlQuery* q : {&statements->range, &statements->trail, &statements->snapshot})
            if (q->lastError().isValid() && !error.isValid())
                error = q->lastError();
        return fail(QStringLiteral("%1 is not a ridewatch history this program can read").arg(shown), error);
    }
    m_statements = std::move(statements);
    m_error.clear();
    return true;
}

HistoryRange HistoryReader::range()
{
    HistoryRange r;
    if (!open())
        return r;
    QSqlQuery& q = m_statements->range;
    if (!q.exec()) {
        fail(QStringLiteral("reading the range"), q.lastError());
        return r;
    }
    if (q.next() && !q.value(0).isNull()) {
        r.first = q.value(0).toLongLong();
        r.last = q.value(1).toLongLong();
        r.empty = false;
    }
    q.finish();
    return r;
}

QList<TrailPoint> HistoryReader::trail(const QString& phone, qint64 fromT, qint64 toT)
{
    QList<TrailPoint> points;
    if (!open())
        return points;
    QSqlQuery& q = m_statements->trail;
    q.addBindValue(phone);
    q.addBindValue(fromT);
    q.addBindValue(toT);
    if (!q.exec()) {
        fail(QStringLiteral("reading a trail"), q.lastError());
        return points;
    }
    while (q.next())
        points.append({q.value(0).toLongLong(), HistorySchema::longitudeFromStored(q.value(1).toLongLong()),
                       HistorySchema::latitudeFromStored(q.value(2).toLongLong())});
    q.finish();
    return points;
}

QList<PositionReport> HistoryReader::snapshotAt(qint64 t, qint64 maxAgeMs)
{
    QList<PositionReport> rows;
    if (!open())
        return rows;
    QSqlQuery& q = m_statements->snapshot;
    q.addBindValue(t);
    q.addBindValue(t - maxAgeMs);
    if (!q.exec()) {
        fail(QStringLiteral("reading a moment"), q.lastError());
        return rows;
    }
    while (q.next())
        rows.append({q.value(2).toLongLong(), q.value(0).toString(), q.value(1).toString(), q.value(3).toInt(),
                     q.value(4).toInt(), HistorySchema::longitudeFromStored(q.value(5).toLongLong()),
                     HistorySchema::latitudeFromStored(q.value(6).toLongLong()),
                     q.value(7).toInt() != 0});
    q.finish();
    return rows;
}

bool HistoryReader::positions(qint64 fromT, qint64 toT, const QStringList& phones,
                              const std::function<void(const PositionReport&)>& each)
{
    if (!open())
        return false;
    QString sql = QStringLiteral("SELECT p.t, m.phone, %1, p.x, p.y, p.lon, p.lat, %2 FROM members m"
                                 " JOIN positions p ON p.member = m.id %3 WHERE p.t BETWEEN ? AND ?")
                      .arg(kStateName, kStateConnected, kStateJoin);
    if (!phones.isEmpty())
        sql += QStringLiteral(" AND m.phone IN (%1)").arg(Placeholders(phones.size()));
    sql += QStringLiteral(" ORDER BY p.t, m.phone");
    QVariantList values{fromT, toT};
    for (const QString& phone : phones)
        values << phone;
    QSqlQuery q(m_db);
    if (!run(q, sql, values, QStringLiteral("reading positions")))
        return false;
    PositionReport row;
    while (q.next()) {
        row.t = q.value(0).toLongLong();
        row.phone = q.value(1).toString();
        row.name = q.value(2).toString();
        row.x = q.value(3).toInt();
        row.y = q.value(4).toInt();
        row.lon = HistorySchema::longitudeFromStored(q.value(5).toLongLong());
        row.lat = HistorySchema::latitudeFromStored(q.value(6).toLongLong());
        row.connected = q.value(7).toInt() != 0;
        each(row);
    }
    if (q.lastError().isValid())
        return fail(QStringLiteral("reading positions"), q.lastError());
    return true;
}

QList<PositionReport> HistoryReader::positions(qint64 fromT, qint64 toT, const QStringList& phones)
{
    QList<PositionReport> rows;
    positions(fromT, toT, phones, [&](const PositionReport& r) { rows.append(r); });
    return rows;
}

QList<HistoryMember> HistoryReader::members(qint64 fromT, qint64 toT)
{
    QList<HistoryMember> rows;
    if (!open())
        return rows;
    // One step into each member's range of the (member, t) key.
    QSqlQuery q(m_db);
    if (!run(q,
             QStringLiteral("SELECT m.phone, m.name FROM members m WHERE EXISTS"
                            " (SELECT 1 FROM positions p WHERE p.member = m.id AND p.t BETWEEN ? AND ?)"
                            " ORDER BY m.phone"),
             {fromT, toT}, QStringLiteral("reading members")))
        return rows;
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString()});
    return rows;
}

QHash<QString, HistoryRange> HistoryReader::memberRanges(qint64 fromT, qint64 toT)
{
    QHash<QString, HistoryRange> ranges;
    if (!open())
        return ranges;
    QSqlQuery q(m_db);
    if (!run(q,
             QStringLiteral("SELECT phone, first, last FROM (SELECT m.phone,"
                            " (SELECT min(t) FROM positions WHERE member = m.id AND t BETWEEN ? AND ?) AS first,"
                            " (SELECT max(t) FROM positions WHERE member = m.id AND t BETWEEN ? AND ?) AS last"
                            " FROM members m) AS r WHERE first IS NOT NULL"),
             {fromT, toT, fromT, toT}, QStringLiteral("reading members")))
        return ranges;
    while (q.next())
        ranges.insert(q.value(0).toString(), {q.value(1).toLongLong(), q.value(2).toLongLong(), false});
    return ranges;
}

bool HistoryReader::memberPoints(qint64 fromT, qint64 toT, const QStringList& phones,
                                 const std::function<bool(const HistoryMember&, const MemberPoint&)>& each)
{
    if (!open())
        return false;
    std::vector<std::pair<qint64, HistoryMember>> members;
    {
        // Only those with a point in the range (one step into the key each), so a history of
        // many members costs no statement for those who were not there.
        QString sql = QStringLiteral("SELECT id, phone, name FROM members m WHERE EXISTS"
                                     " (SELECT 1 FROM positions p WHERE p.member = m.id AND p.t BETWEEN ? AND ?)");
        if (!phones.isEmpty())
            sql += QStringLiteral(" AND phone IN (%1)").arg(Placeholders(phones.size()));
        QVariantList values{fromT, toT};
        for (const QString& phone : phones)
            values << phone;
        QSqlQuery q(m_db);
        if (!run(q, sql + QStringLiteral(" ORDER BY id"), values, QStringLiteral("reading members")))
            return false;
        while (q.next())
            members.push_back({q.value(0).toLongLong(), {q.value(1).toString(), q.value(2).toString()}});
    }
    // Each member's points are one range of the (member, t) key. x and y come as one value
    // (x in the high 32 bits, y in the low): every value a row carries costs the driver a
    // QVariant, and that, not SQLite, is most of the time a busy day takes to read.
    QSqlQuery states(m_db);
    QSqlQuery points(m_db);
    states.setForwardOnly(true);
    points.setForwardOnly(true);
    if (!states.prepare(QStringLiteral("SELECT t, connected FROM member_states WHERE member = ? AND t <= ? ORDER BY t")))
        return fail(QStringLiteral("reading members"), states.lastError());
    // On the office database a member's points come as two arrays in one row (the times, the
    // positions): a row a point would cost a result and two text values each on the wire. The
    // arrays take the points in the order the sorted range (the key's own order) gives them.
    const bool asArrays = m_place.isServer();
    const QString pointsSql =
        asArrays ? QStringLiteral("SELECT CAST(array_agg(t) AS TEXT), CAST(array_agg(xy) AS TEXT) FROM"
                                  " (SELECT t, (CAST(x AS BIGINT) << 32) | (y & 4294967295) AS xy FROM positions"
                                  " WHERE member = ? AND t BETWEEN ? AND ? ORDER BY t) AS points")
                 : QStringLiteral("SELECT t, (CAST(x AS BIGINT) << 32) | (y & 4294967295) FROM positions"
                                  " WHERE member = ? AND t BETWEEN ? AND ? ORDER BY t");
    if (!points.prepare(pointsSql))
        return fail(QStringLiteral("reading positions"), points.lastError());
    std::vector<qint64> times;
    std::vector<qint64> places;
    std::vector<std::pair<qint64, bool>> connected;  // from each state row's time on
    MemberPoint point;
    for (const auto& [id, member] : members) {
        states.addBindValue(id);
        states.addBindValue(toT);
        if (!states.exec())
            return fail(QStringLiteral("reading members"), states.lastError());
        connected.clear();
        while (states.next())
            connected.emplace_back(states.value(0).toLongLong(), states.value(1).toInt() != 0);
        points.addBindValue(id);
        points.addBindValue(fromT);
        points.addBindValue(toT);
        if (!points.exec())
            return fail(QStringLiteral("reading positions"), points.lastError());
        size_t state = 0;  // the state rows at or before the point: [0, state)
        auto next = [&](qint64 t, quint64 xy) {
            point.t = t;
            point.x = qint32(quint32(xy >> 32));
            point.y = qint32(quint32(xy));
            while (state < connected.size() && connected[state].first <= point.t)
                ++state;
            // As positions() has it: without a state row, not connected.
            point.connected = state > 0 && connected[state - 1].second;
            return each(member, point);
        };
        if (asArrays) {
            if (points.next()) {
                NumbersOf(points.value(0).toString(), &times);
                NumbersOf(points.value(1).toString(), &places);
            }
            for (size_t i = 0; i < times.size() && i < places.size(); ++i)
                if (!next(times[i], quint64(places[i])))
                    return true;
        } else {
            while (points.next())
                if (!next(points.value(0).toLongLong(), quint64(points.value(1).toLongLong())))
                    return true;
        }
        if (points.lastError().isValid())
            return fail(QStringLiteral("reading positions"), points.lastError());
    }
    return true;
}

bool HistoryReader::connectionLost() const
{
    return m_place.isServer() && (!m_db.isOpen() || HistorySql::saysConnectionLost(m_db, m_db.lastError()));
}
