/*
 * Writes batches of position reports, events and rounds into an SQLite file or an office
 * PostgreSQL database, and deletes old rows in bounded steps. open() must have succeeded first:
 * the prepared statements exist only while the store is open, and isOpen() tests for them. In a
 * write, each report is matched to its cached member, judged by the thinning rule against that
 * member's last stored point, then dropped, held or stored. The cached members therefore mirror
 * the tables, and are forgotten when a transaction rolls back or the store closes. Held reports
 * and last moves outlive both.
 */
#include "history/core/HistoryStore.h"

#include "history/core/HistoryBuffer.h"
#include "history/core/HistoryDialect.h"
#include "history/file/HistoryFile.h"
#include "history/core/HistoryOptions.h"
#include "history/core/HistorySchema.h"
#include "history/core/StoreValues.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <limits>

using StoreValues::DayOf;
using StoreValues::Text;
using StoreValues::TextValue;

namespace {

// The columns hold 32 bits on PostgreSQL: a point converted from a grid position far off the
// map (a broken or hostile report) is kept at the edge rather than failing its whole batch
// again and again.
qint64 Clamped32(qint64 v)
{
    // The explicit qint64 keeps the comparison in 64 bits, so nothing is cut off before it is
    // tested. A longitude of 127 is stored as -1000000 and passes unchanged; one of 3000 would
    // give 2872000000 and is kept at 2147483647.
    return std::clamp<qint64>(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
}

}  // namespace

// Prepared once a connection; destroyed before the connection is removed.
struct HistoryStore::Statements {
    // Ties each query to the connection without running any SQL; a set built here is of no use
    // until prepare() has returned true.
    explicit Statements(const QSqlDatabase& db)
        : insertPosition(db), insertState(db), insertEvent(db), insertRound(db), findMember(db), lastPoint(db),
          lastState(db), insertMember(db), renameMember(db), memberIds(db), pruneMember(db), pruneStates(db),
          pruneEvents(db), pruneRounds(db), pruneHandled(db), oldest(db)
    {
    }
    // Stops at the first statement the database refuses and leaves its error in why. The queries
    // before it stay prepared, so the caller has to throw the whole set away.
    bool prepare(QString* why)
    {
        // Placeholders are positional: the order of the question marks in each text is the order
        // in which the methods below must bind their values. Events have no conflict clause, so
        // storing one twice makes two rows; positions, states and rounds replace the row with the
        // same key.
        const std::pair<QSqlQuery*, const char*> all[] = {
            // A row stored again (the same member and time, the same round) replaces itself.
            {&insertPosition, "INSERT INTO positions (member, t, x, y, lon, lat) VALUES (?, ?, ?, ?, ?, ?)"
                              " ON CONFLICT (member, t) DO UPDATE SET x = excluded.x, y = excluded.y,"
                              " lon = excluded.lon, lat = excluded.lat"},
            {&insertState, "INSERT INTO member_states (member, t, name, connected) VALUES (?, ?, ?, ?)"
                           " ON CONFLICT (member, t) DO UPDATE SET name = excluded.name, connected = excluded.connected"},
            {&insertEvent, "INSERT INTO events (store, t, kind, phone, name, text) VALUES (?, ?, ?, ?, ?, ?)"},
            {&insertRound, "INSERT INTO rounds (store, phone, left_at, back_at, day, name, finished, distance_m,"
                           " top_kmh, farthest_m, farthest_x, farthest_y, stops)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                           " ON CONFLICT (store, phone, left_at) DO UPDATE SET back_at = excluded.back_at, day = excluded.day,"
                           " name = excluded.name, finished = excluded.finished, distance_m = excluded.distance_m,"
                           " top_kmh = excluded.top_kmh, farthest_m = excluded.farthest_m,"
                           " farthest_x = excluded.farthest_x, farthest_y = excluded.farthest_y, stops = excluded.stops"},
            {&findMember, "SELECT id, name FROM members WHERE store = ? AND phone = ?"},
            {&lastPoint, "SELECT t, x, y FROM positions WHERE member = ? ORDER BY t DESC LIMIT 1"},
            {&lastState, "SELECT name, connected FROM member_states WHERE member = ? ORDER BY t DESC LIMIT 1"},
            {&insertMember, "INSERT INTO members (store, phone, name) VALUES (?, ?, ?) RETURNING id"},
            {&renameMember, "UPDATE members SET name = ? WHERE id = ?"},
            {&memberIds, "SELECT id FROM members WHERE store = ? ORDER BY id"},
            // The member's oldest rows before the cutoff, at most the given number: up to the
            // time of the last of them, found in the member's range of the key.
            {&pruneMember, "DELETE FROM positions WHERE member = ? AND t < ? AND t <= coalesce("
                           "(SELECT t FROM positions WHERE member = ? AND t < ? ORDER BY t LIMIT 1 OFFSET ?), ?)"},
            // States before the cutoff, but the last of them: it still names the points after it.
            {&pruneStates, "DELETE FROM member_states WHERE member = ? AND t < (SELECT max(t) FROM member_states"
                           " WHERE member = ? AND t <= ?)"},
            {&pruneEvents, "DELETE FROM events WHERE id IN (SELECT id FROM events WHERE store = ? AND t < ?"
                           " ORDER BY t LIMIT ?)"},
            {&pruneRounds, "DELETE FROM rounds WHERE (phone, left_at) IN"
                           " (SELECT phone, left_at FROM rounds WHERE store = ? AND back_at < ? ORDER BY back_at LIMIT ?)"},
            {&pruneHandled, "DELETE FROM event_handled WHERE store = ? AND t < ?"},
            // A member's first point is the start of its range of the key, so the oldest
            // point is one seek a member rather than a scan of every position.
            {&oldest, "SELECT min(t) FROM (SELECT (SELECT t FROM positions WHERE member = members.id ORDER BY t"
                      " LIMIT 1) AS t FROM members WHERE store = ? UNION ALL SELECT min(t) FROM events WHERE store = ?"
                      " UNION ALL SELECT min(back_at) FROM rounds WHERE store = ?) AS oldest"},
        };
        for (const auto& [query, sql] : all) {
            if (!query->prepare(QString::fromLatin1(sql))) {
                *why = Text(query->lastError());
                return false;
            }
        }
        return true;
    }

    QSqlQuery insertPosition, insertState, insertEvent, insertRound, findMember, lastPoint, lastState, insertMember,
        renameMember, memberIds, pruneMember, pruneStates, pruneEvents, pruneRounds, pruneHandled, oldest;
};


// Touches neither disk nor network. The store starts closed, and the writing and reading methods
// refuse to work until open() has prepared the statements.
HistoryStore::HistoryStore(const HistoryPlace& place, const ThinningRule& rule)
    : m_place(place), m_path(place.file), m_rule(rule)
{
}

HistoryStore::~HistoryStore()
{
    close();
}

void HistoryStore::close()
{
    // The order matters: the queries refer to the connection, and Qt wants none of them alive when
    // a connection is removed.
    m_statements.reset();
    forgetCaches();
    HistoryFile::dropConnection(m_db, m_connection);
}

void HistoryStore::forgetCaches()
{
    // Pointers handed out by member() are invalid after this. The next report of each phone reads
    // its member from the database again.
    m_members.clear();
    m_days.clear();
}

bool HistoryStore::prepareStatements(QString* why)
{
    m_statements = std::make_unique<Statements>(m_db);
    if (m_statements->prepare(why))
        return true;
    // A half-prepared set must not stay, since isOpen() takes any set at all for an open store.
    m_statements.reset();
    return false;
}

HistoryStore::Opened HistoryStore::open(QString* why)
{
    // Opening an open store starts over, so no statement or cached member of the earlier
    // connection is carried into the new one.
    close();
    return m_place.isServer() ? openServer(why) : openFile(why);
}

// Finds the report's member in the cache, else in the database, else adds a new one. The pointer
// leads into m_members: use it before the next member is looked up, as an insertion may move the
// entries. Returns null, with why set, when a query fails.
HistoryStore::Member* HistoryStore::member(const PositionReport& report, QString* why)
{
    const auto found = m_members.find(report.phone);
    if (found != m_members.end())
        return &found.value();
    Statements& s = *m_statements;
    // Filled in locally and put into the cache only at the end, so a query that fails halfway
    // leaves no incomplete member behind.
    Member m;
    s.findMember.addBindValue(TextValue(m_place.store));
    s.findMember.addBindValue(TextValue(report.phone));
    if (!s.findMember.exec()) {
        *why = Text(s.findMember.lastError());
        return nullptr;
    }
    if (s.findMember.next()) {
        m.id = s.findMember.value(0).toLongLong();
        m.name = s.findMember.value(1).toString();
        s.findMember.finish();
        s.lastPoint.addBindValue(m.id);
        if (!s.lastPoint.exec()) {
            *why = Text(s.lastPoint.lastError());
            return nullptr;
        }
        if (s.lastPoint.next()) {
            // The positions table gives the time and place of the last point but not whether it
            // was a move. Until m_moves says otherwise, the member counts as having no known move,
            // with the moved place set to the last point.
            m.hasLast = true;
            m.last.t = s.lastPoint.value(0).toLongLong();
            m.last.x = s.lastPoint.value(1).toInt();
            m.last.y = s.lastPoint.value(2).toInt();
            m.last.movedX = m.last.x;
            m.last.movedY = m.last.y;
            // Without this, reopening the store would make the thinning rule forget a recent move
            // of the member.
            if (const auto move = m_moves.constFind(report.phone); move != m_moves.constEnd()) {
                m.last.hasMove = true;
                m.last.movedT = move->movedT;
                m.last.movedX = move->movedX;
                m.last.movedY = move->movedY;
            }
        }
        s.lastPoint.finish();
        s.lastState.addBindValue(m.id);
        if (!s.lastState.exec()) {
            *why = Text(s.lastState.lastError());
            return nullptr;
        }
        if (s.lastState.next()) {
            // Kept apart from hasLast because pruning leaves a member's latest state in place: a
            // member may have a state but no positions.
            m.hasState = true;
            m.last.name = s.lastState.value(0).toString();
            m.last.connected = s.lastState.value(1).toInt() != 0;
        }
        s.lastState.finish();
    } else {
        s.findMember.finish();
        s.insertMember.addBindValue(TextValue(m_place.store));
        s.insertMember.addBindValue(TextValue(report.phone));
        s.insertMember.addBindValue(TextValue(report.name));
        // RETURNING makes the insert yield a row, so it takes both exec() and next() to get the
        // new id.
        if (!s.insertMember.exec() || !s.insertMember.next()) {
            *why = Text(s.insertMember.lastError());
            return nullptr;
        }
        m.id = s.insertMember.value(0).toLongLong();
        s.insertMember.finish();
        m.name = report.name;
    }
    return &m_members.insert(report.phone, m).value();
}

bool HistoryStore::write(const std::deque<PositionReport>& reports, const std::deque<HistoryEvent>& events,
                         QString* why, HistoryProbe* probe)
{
    return writeRows(reports, events, {}, why, probe);
}

bool HistoryStore::write(const HistoryBatch& batch, QString* why, HistoryProbe* probe)
{
    return writeRows(batch.reports, batch.events, batch.rounds, why, probe);
}

// Stores one report as up to three changes: a state row if the name or connection differs from the
// last one, the position itself, and the member's new name. Needs an open transaction, since a
// failure partway leaves the earlier changes for the caller to roll back.
bool HistoryStore::storePosition(Member& m, const PositionReport& r, bool moved, QString* why)
{
    Statements& s = *m_statements;
    // States are written only on change. If a member disconnects at t = 5000, one state row is
    // written at 5000; later reports with the same name and connection add positions alone.
    if (!m.hasState || m.last.name != r.name || m.last.connected != r.connected) {
        for (const QVariant& v : {QVariant(m.id), QVariant(r.t), TextValue(r.name), QVariant(r.connected ? 1 : 0)})
            s.insertState.addBindValue(v);
        if (!s.insertState.exec()) {
            *why = Text(s.insertState.lastError());
            return false;
        }
        m.hasState = true;
    }
    for (const QVariant& v : {QVariant(m.id), QVariant(r.t), QVariant(r.x), QVariant(r.y),
                              QVariant(Clamped32(HistorySchema::storedLongitude(r.lon))),
                              QVariant(Clamped32(HistorySchema::storedLatitude(r.lat)))})
        s.insertPosition.addBindValue(v);
    if (!s.insertPosition.exec()) {
        *why = Text(s.insertPosition.lastError());
        return false;
    }
    // A member's first point is where they are, not a move.
    const bool first = !m.hasLast;
    // Set only after first has been taken from it.
    m.hasLast = true;
    const bool move = moved && !first;
    // The right side is built completely from the old m.last before it is assigned. With a last
    // move at t = 1000 in (10, 20), a report at 4000 in (11, 20) that is no move sets t to 4000
    // and x to 11, while movedT stays 1000 and movedX 10.
    m.last = {r.t,
              r.x,
              r.y,
              r.connected,
              r.name,
              move || m.last.hasMove,
              move ? r.t : m.last.movedT,
              move || first ? r.x : m.last.movedX,
              move || first ? r.y : m.last.movedY};
    if (move)
        m_moves.insert(r.phone, m.last);
    // m.name mirrors the members table and m.last.name the latest state row; they are compared
    // separately because each may be out of date on its own.
    if (m.name != r.name) {
        s.renameMember.addBindValue(TextValue(r.name));
        s.renameMember.addBindValue(m.id);
        if (!s.renameMember.exec()) {
            *why = Text(s.renameMember.lastError());
            return false;
        }
        m.name = r.name;
    }
    return true;
}

// Does the work of both write() overloads. Once ok turns false the remaining loops are skipped,
// and everything ends in the single rollback near the bottom.
bool HistoryStore::writeRows(const std::deque<PositionReport>& reports, const std::deque<HistoryEvent>& events,
                             const std::deque<HistoryRound>& rounds, QString* why, HistoryProbe* probe)
{
    if (!isOpen()) {
        *why = QStringLiteral("the history file is not open");
        return false;
    }
    if (!m_db.transaction()) {
        *why = Text(m_db.lastError());
        failed(why);
        return false;
    }
    Statements& s = *m_statements;
    qint64 lastT = 0;
    m_leaseLost = false;
    qint64 newestReport = 0;
    for (const PositionReport& r : reports)
        newestReport = qMax(newestReport, r.t);
    // On the office database the lease is proved first, and day tables are made only if it still
    // holds. A refusal here skips all rows and rolls the transaction back.
    bool ok = !m_place.isServer() || (fence(newestReport, why) && coverDays(reports, why));
    for (auto report = reports.begin(); ok && report != reports.end(); ++report) {
        const PositionReport& r = *report;
        // Counts reports that are skipped or dropped below as well, so the time given to the probe
        // is the newest in the batch, not the newest stored.
        lastT = qMax(lastT, r.t);
        // A report whose day has no table is passed over; trying to insert it would fail and take
        // the whole batch with it.
        if (m_place.isServer() && !m_days.contains(DayOf(r.t)))
            continue;
        Member* m = member(r, why);
        if (!m) {
            ok = false;
            break;
        }
        // On the office database another monitor may have stored this member's later
        // reports before this one took over: what it has is not stored again.
        if (m_place.isServer() && m->hasLast && r.t <= m->last.t)
            continue;
        // Each monitor times a report by its own receipt: the recorder's copy of the same
        // report may be stored a few milliseconds before this one's.
        if (m_catchingUp && m->hasLast && r.t - m->last.t <= kSameReportMs && r.x == m->last.x && r.y == m->last.y)
            continue;
        // A null last point tells the rule that nothing is stored to compare with, as for a new
        // member or one whose points were pruned.
        const ThinningRule::Verdict verdict = m_rule.judge(m->hasLast ? &m->last : nullptr, r);
        if (verdict == ThinningRule::Verdict::Drop) {
            // Replaces the phone's earlier held report, so only the latest dropped one can still
            // be stored.
            m_held.insert(r.phone, r);
            continue;
        }
        // After a stand, a move or a change of connection stores the stand's last report first,
        // so the stored stand ends when the member's did.
        const bool moved = !m->hasLast || m_rule.moved(m->last, r);
        const auto held = m_held.constFind(r.phone);
        if (held != m_held.constEnd()) {
            // Copied before the erase, which invalidates the iterator. The held report is taken
            // out whatever the verdict, as it belongs to the time before the report now being
            // stored.
            const PositionReport last = held.value();
            m_held.erase(held);
            // Say a stand is stored at 0 s and its reports at 10 s and 20 s are dropped. A move at
            // 30 s then stores the one from 20 s first, if endsAStand agrees, and the move after
            // it. It goes in as no move, so the last known move stays as it was.
            if (verdict == ThinningRule::Verdict::KeepAfterStand && m_rule.endsAStand(m->hasLast ? &m->last : nullptr, last)
                && !storePosition(*m, last, false, why)) {
                ok = false;
                break;
            }
        }
        // moved was decided before the held report was stored, because storing that one changes
        // m->last. Deciding it here would compare with the end of the stand instead of the point
        // stored before it.
        if (!storePosition(*m, r, moved, why)) {
            ok = false;
            break;
        }
    }
    for (auto e = events.begin(); ok && e != events.end(); ++e) {
        lastT = qMax(lastT, e->t);
        // The first batch after taking over: the events the last recorder stored are there.
        if (m_catchUpAfterT > 0 && e->t <= m_catchUpAfterT)
            continue;
        for (const QVariant& v : {TextValue(m_place.store), QVariant(e->t), TextValue(e->kind), TextValue(e->phone), TextValue(e->name),
                                  TextValue(e->text)})
            s.insertEvent.addBindValue(v);
        if (!s.insertEvent.exec()) {
            *why = Text(s.insertEvent.lastError());
            ok = false;
        }
    }
    // Rounds are neither thinned nor skipped. One that comes again with the same store, phone and
    // leaving time updates its row.
    for (auto h = rounds.begin(); ok && h != rounds.end(); ++h) {
        const DeliveryRound& r = h->round;
        lastT = qMax(lastT, r.back);
        for (const QVariant& v : {TextValue(m_place.store), TextValue(h->phone), QVariant(r.left), QVariant(r.back),
                                  TextValue(h->day.toString(Qt::ISODate)), TextValue(h->name),
                                  QVariant(r.finished ? 1 : 0), QVariant(r.distanceM), QVariant(r.topKmh),
                                  QVariant(r.farthestM), QVariant(r.farthestX), QVariant(r.farthestY),
                                  QVariant(HistorySchema::storedStops(r.stops))})
            s.insertRound.addBindValue(v);
        if (!s.insertRound.exec()) {
            *why = Text(s.insertRound.lastError());
            ok = false;
        }
    }
    // Called while the transaction is still open, after all rows are in and before the commit.
    if (ok && probe)
        probe->midBatch();
    if (ok && !m_db.commit()) {
        *why = Text(m_db.lastError());
        ok = false;
    }
    if (!ok) {
        // May close the store and destroy the statements, so s must not be used from here on.
        failed(why);
        // What the batch taught the caches went back with it.
        forgetCaches();
        return false;
    }
    // Goes by the events in the batch, even if catching up skipped them all.
    if (!events.empty() && m_place.isServer())
        notifyStored();
    // A large batch may grow the journal past its limit: cut back now, so that the file
    // and its journal stay within the bound.
    if (!m_place.isServer() && QFileInfo(m_path + QStringLiteral("-wal")).size() > journalLimit())
        QSqlQuery(m_db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    // Cleared only after a commit: a first batch that fails is still checked against the last
    // recorder's rows when it is tried again.
    m_catchUpAfterT = 0;
    m_catchingUp = false;
    if (probe)
        probe->committed(lastT);
    return true;
}

// Deletes up to maxRows positions of one member, oldest first. With rows at 10, 20, 30 and 40, a
// cutoff of 50 and maxRows 3, the inner query finds 30 and the first three go. With only 10 and 20
// it finds nothing, coalesce falls back to the cutoff, and both go. maxRows must be at least 1, or
// the offset turns negative.
int HistoryStore::pruneMember(qint64 member, qint64 cutoff, int maxRows, QString* why)
{
    QSqlQuery& q = m_statements->pruneMember;
    for (const QVariant& v : {QVariant(member), QVariant(cutoff), QVariant(member), QVariant(cutoff),
                              QVariant(maxRows - 1), QVariant(cutoff)})
        q.addBindValue(v);
    if (!q.exec()) {
        *why = Text(q.lastError());
        return -1;
    }
    return q.numRowsAffected();
}

// Spends one allowance of maxRows in turn on positions, states, events and rounds, in a single
// transaction. Calling it repeatedly with the same cutoff works through a long backlog without one
// long transaction.
int HistoryStore::pruneStep(qint64 cutoff, int maxRows, QString* why, HistoryProbe* probe)
{
    if (!isOpen()) {
        *why = QStringLiteral("the history file is not open");
        return -1;
    }
    Statements& s = *m_statements;
    s.memberIds.addBindValue(TextValue(m_place.store));
    if (!s.memberIds.exec()) {
        *why = Text(s.memberIds.lastError());
        return -1;
    }
    // The ids are read out in full and the query finished before the deletes begin, so no read is
    // left open across them.
    QList<qint64> members;
    while (s.memberIds.next())
        members.append(s.memberIds.value(0).toLongLong());
    s.memberIds.finish();

    if (!m_db.transaction()) {
        *why = Text(m_db.lastError());
        return -1;
    }
    int deleted = 0;
    bool ok = true;
    for (qsizetype i = 0; ok && i < members.size() && deleted < maxRows; ++i) {
        // Each member gets what the earlier ones left: with maxRows 500 and 300 rows deleted for
        // the first, the second may lose 200. The loop condition keeps this number at 1 or more,
        // as pruneMember needs.
        const int n = pruneMember(members.at(i), cutoff, maxRows - deleted, why);
        ok = n >= 0;
        // Keeps the -1 of a failure out of the sum.
        deleted += qMax(n, 0);
    }
    for (qsizetype i = 0; ok && i < members.size() && deleted < maxRows; ++i) {
        for (const QVariant& v : {QVariant(members.at(i)), QVariant(members.at(i)), QVariant(cutoff)})
            s.pruneStates.addBindValue(v);
        // With states at 20, 60 and 120 and a cutoff of 100, the latest state up to the cutoff is
        // 60, so only 20 goes. A member with no state that old loses none, as comparing with null
        // matches no row.
        ok = s.pruneStates.exec();
        if (ok)
            deleted += qMax(0, s.pruneStates.numRowsAffected());
        else
            *why = Text(s.pruneStates.lastError());
    }
    // Events, then rounds, by the time alone: the oldest before the cutoff, as many as the
    // step has room for.
    auto pruneOldest = [&](QSqlQuery& q) {
        // Makes both calls below harmless after a failure or once the allowance is spent, so the
        // limit bound further down is at least 1.
        if (!ok || deleted >= maxRows)
            return;
        q.addBindValue(TextValue(m_place.store));
        q.addBindValue(cutoff);
        q.addBindValue(maxRows - deleted);
        ok = q.exec();
        if (ok)
            deleted += q.numRowsAffected();
        else
            *why = Text(q.lastError());
    };
    pruneOldest(s.pruneEvents);
    pruneOldest(s.pruneRounds);
    // Marks go with their events; they are few and small, so they are not counted.
    if (ok) {
        s.pruneHandled.addBindValue(TextValue(m_place.store));
        s.pruneHandled.addBindValue(cutoff);
        ok = s.pruneHandled.exec();
        if (!ok)
            *why = Text(s.pruneHandled.lastError());
    }
    // On the office database whole days go by dropping their tables, which gives their room
    // back to the server at once.
    if (ok && m_place.isServer()) {
        QSqlQuery drop(m_db);
        drop.prepare(QStringLiteral("SELECT ridewatch_drop_days(?)"));
        drop.addBindValue(cutoff);
        // The function's result is not read, so what it drops is not part of the number returned.
        ok = drop.exec();
        if (!ok)
            *why = Text(drop.lastError());
    }
    if (ok && probe)
        probe->midPrune();
    if (ok && !m_db.commit()) {
        *why = Text(m_db.lastError());
        ok = false;
    }
    if (!ok) {
        failed(why);
        forgetCaches();
        return -1;
    }
    // A member whose last stored point was pruned starts afresh.
    if (deleted > 0)
        for (Member& m : m_members)
            if (m.hasLast && m.last.t < cutoff)
                m.hasLast = false;
    return deleted;
}

qint64 HistoryStore::usedBytes(QString* why)
{
    if (!isOpen()) {
        *why = QStringLiteral("the history file is not open");
        return -1;
    }
    return m_place.isServer() ? serverUsedBytes(why) : fileUsedBytes(why);
}

// Takes the earliest of the three kinds of row, for this store alone.
qint64 HistoryStore::oldestTime(QString* why)
{
    if (!isOpen()) {
        *why = QStringLiteral("the history file is not open");
        return -1;
    }
    QSqlQuery& q = m_statements->oldest;
    // The statement names the store three times: for the members, the events and the rounds.
    for (int i = 0; i < 3; ++i)
        q.addBindValue(TextValue(m_place.store));
    if (!q.exec()) {
        *why = Text(q.lastError());
        return -1;
    }
    // min() over no rows still yields one row, holding null; that becomes 0, which tells an empty
    // history from the -1 of a failed query.
    const qint64 t = q.next() && !q.value(0).isNull() ? q.value(0).toLongLong() : 0;
    q.finish();
    return t;
}

bool HistoryStore::execForTest(const QString& sql, QString* why)
{
    if (!isOpen()) {
        *why = QStringLiteral("the history file is not open");
        return false;
    }
    QSqlQuery q(m_db);
    if (q.exec(sql))
        return true;
    *why = Text(q.lastError());
    return false;
}

// Shared end of failed transactions. Callers set why beforehand, and must expect the store to be
// closed afterwards on the office database.
void HistoryStore::failed(QString* why)
{
    m_db.rollback();
    // A dead connection is closed, so that the next try opens a new one.
    if (m_place.isServer() && HistorySql::saysConnectionLost(m_db, m_db.lastError())) {
        const QString reason = *why;
        // isOpen() is false from here on, so later writes are refused until open() succeeds again.
        close();
        *why = reason;
    }
}
