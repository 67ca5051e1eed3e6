#include "history/HistoryStore.h"

#include "history/HistoryBuffer.h"
#include "history/HistoryDialect.h"
#include "history/HistoryFile.h"
#include "history/HistoryOptions.h"
#include "history/HistorySchema.h"
#include "history/HistoryServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

QString Native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A folder or file this process cannot write to, with the system's reason; empty when it can.
QString Unwritable(const QString& path)
{
    // This only asks for the permission and creates nothing.
    if (::access(QFile::encodeName(path).constData(), W_OK) == 0)
        return {};
    // errno must be read before another call can change it.
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString Text(const QSqlError& error)
{
    return error.text().trimmed();
}

// Text columns hold text: a null string from the wire is stored as an empty one.
QVariant TextValue(const QString& text)
{
    // Qt binds a null string as SQL NULL, which the NOT NULL columns refuse and which "phone = ?"
    // would never match.
    return text.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(text);
}

// The columns hold 32 bits on PostgreSQL: a point converted from a grid position far off the
// map (a broken or hostile report) is kept at the edge rather than failing its whole batch
// again and again.
qint64 Clamped32(qint64 v)
{
    return std::clamp<qint64>(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
}

}  // namespace

// Prepared once a connection; destroyed before the connection is removed.
struct HistoryStore::Statements {
    explicit Statements(const QSqlDatabase& db)
        : insertPosition(db), insertState(db), insertEvent(db), insertRound(db), findMember(db), lastPoint(db),
          lastState(db), insertMember(db), renameMember(db), memberIds(db), pruneMember(db), pruneStates(db),
          pruneEvents(db), pruneRounds(db), pruneHandled(db), oldest(db)
    {
    }
    bool prepare(QString* why)
    {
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
    m_statements.reset();
    forgetCaches();
    HistoryFile::dropConnection(m_db, m_connection);
}

void HistoryStore::forgetCaches()
{
    m_members.clear();
    m_days.clear();
}

namespace {

constexpr qint64 kDayMs = 24LL * 3600 * 1000;

qint64 DayOf(qint64 t)
{
    return t >= 0 ? t / kDayMs : (t - kDayMs + 1) / kDayMs;
}

}  // namespace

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

HistoryStore::Opened HistoryStore::open(QString* why)
{
    close();
    if (m_place.isServer())
        return openServer(why);
    const QFileInfo file(m_path);
    const QString folder = file.absolutePath();
    if (!QDir().mkpath(folder)) {
        *why = QStringLiteral("cannot make the folder %1").arg(Native(folder));
        return Opened::Off;
    }
    if (const QString reason = Unwritable(folder); !reason.isEmpty()) {
        *why = QStringLiteral("the folder %1 cannot be written (%2)").arg(Native(folder), reason);
        return Opened::Off;
    }
    if (const QString reason = file.exists() ? Unwritable(m_path) : QString(); !reason.isEmpty()) {
        *why = QStringLiteral("%1 cannot be written (%2)").arg(Native(m_path), reason);
        return Opened::Off;
    }

    QString problem;
    Attempt a = attempt(&problem);
    if (a == Attempt::Broken) {
        close();
        const QString moved = HistoryFile::moveAside(m_path);
        if (moved.isEmpty()) {
            *why = QStringLiteral("%1 could not be used (%2) and could not be moved aside").arg(Native(m_path), problem);
            return Opened::Off;
        }
        std::fprintf(stderr, "history: %s could not be used (%s); moved aside as %s, starting a new one\n",
                     qPrintable(Native(m_path)), qPrintable(problem), qPrintable(Native(moved)));
        std::fflush(stderr);
        a = attempt(&problem);
        if (a == Attempt::Broken)
            a = Attempt::Failed;
    }
    if (a != Attempt::Ready)
        close();
    *why = problem;
    switch (a) {
    case Attempt::Ready:
        return Opened::Ready;
    case Attempt::Newer:
        return Opened::Off;
    default:
        return Opened::Failed;
    }
}

// Looks at the file without changing it. Unknown means that no verdict was possible, and attempt()
// then repeats the check on the writing connection.
HistoryStore::Check HistoryStore::checkReadOnly(QString* why) const
{
    // The size is 0 for a missing file as well as for an empty one; neither has anything to check.
    if (QFileInfo(m_path).size() == 0)
        return Check::Unknown;
    Check result = Check::Unknown;
    const QString name = HistoryFile::uniqueConnectionName("check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        QSqlError error;
        const QString check = db.open() ? HistoryFile::pragma(db, QStringLiteral("PRAGMA quick_check"), &error)
                                        : QString();
        if (!db.isOpen())
            error = db.lastError();
        if (check == QLatin1String("ok")) {
            result = Check::Sound;
        } else if (!check.isNull()) {
            *why = QStringLiteral("quick_check: ") + check;
            result = Check::Broken;
        } else if (HistoryFile::saysBroken(error)) {
            *why = Text(error);
            result = Check::Broken;
        }
        // The braces end the life of db before removeDatabase() below, which needs the connection
        // to be out of use.
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

HistoryStore::Attempt HistoryStore::attempt(QString* why)
{
    // A file is first checked on a read-only connection: one that turns out broken is moved
    // aside as it was found, its journal included, since only a writing connection tidies
    // the journal away on closing. A file that needs the writer's recovery first (its last
    // writer was killed) is checked on the writing connection instead.
    const Check checked = checkReadOnly(why);
    if (checked == Check::Broken)
        return Attempt::Broken;
    m_connection = HistoryFile::uniqueConnectionName("writer");
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(m_path);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    QSqlError error;
    auto failed = [&](const QSqlError& e) {
        *why = Text(e);
        return HistoryFile::saysBroken(e) ? Attempt::Broken : Attempt::Failed;
    };
    if (!m_db.open())
        return failed(m_db.lastError());
    if (checked == Check::Unknown) {
        const QString check = HistoryFile::pragma(m_db, QStringLiteral("PRAGMA quick_check"), &error);
        if (check.isNull())
            return failed(error);
        if (check != QLatin1String("ok")) {
            *why = QStringLiteral("quick_check: ") + check;
            return Attempt::Broken;
        }
    }
    const QString mode = HistoryFile::pragma(m_db, QStringLiteral("PRAGMA journal_mode = WAL"), &error);
    if (mode.isNull())
        return failed(error);
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        *why = QStringLiteral("the journal cannot be a write-ahead log (%1)").arg(mode);
        return Attempt::Failed;
    }
    // NORMAL in WAL mode: a commit survives the process being killed; only a power cut can
    // take the last commits back, never the file's soundness.
    QSqlQuery settings(m_db);
    for (const QString& sql : {QStringLiteral("PRAGMA synchronous = NORMAL"),
                               QStringLiteral("PRAGMA journal_size_limit = %1").arg(journalLimit()),
                               QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(qMax<qint64>(16, journalLimit() / 4096)),
                               QStringLiteral("PRAGMA cache_size = -8192")}) {
        if (!settings.exec(sql))
            return failed(settings.lastError());
    }
    QString schemaError;
    const int version = HistorySchema::versionOf(m_db, &schemaError);
    if (version < 0) {
        *why = schemaError;
        return Attempt::Failed;
    }
    if (version > HistorySchema::currentVersion()) {
        *why = QStringLiteral("%1 was written by a newer version of the program (schema %2, this one knows %3);"
                              " it is left as it is")
                   .arg(Native(m_path))
                   .arg(version)
                   .arg(HistorySchema::currentVersion());
        return Attempt::Newer;
    }
    if (!HistorySchema::migrate(m_db, &schemaError)) {
        *why = schemaError;
        return Attempt::Failed;
    }
    m_statements = std::make_unique<Statements>(m_db);
    if (!m_statements->prepare(why)) {
        m_statements.reset();
        return Attempt::Failed;
    }
    return Attempt::Ready;
}

HistoryStore::Member* HistoryStore::member(const PositionReport& report, QString* why)
{
    const auto found = m_members.find(report.phone);
    if (found != m_members.end())
        return &found.value();
    Statements& s = *m_statements;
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
            m.hasLast = true;
            m.last.t = s.lastPoint.value(0).toLongLong();
            m.last.x = s.lastPoint.value(1).toInt();
            m.last.y = s.lastPoint.value(2).toInt();
        }
        s.lastPoint.finish();
        s.lastState.addBindValue(m.id);
        if (!s.lastState.exec()) {
            *why = Text(s.lastState.lastError());
            return nullptr;
        }
        if (s.lastState.next()) {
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
    bool ok = !m_place.isServer() || (fence(newestReport, why) && coverDays(reports, why));
    for (auto report = reports.begin(); ok && report != reports.end(); ++report) {
        const PositionReport& r = *report;
        lastT = qMax(lastT, r.t);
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
        if (!m_rule.keeps(m->hasLast ? &m->last : nullptr, r))
            continue;
        if (!m->hasState || m->last.name != r.name || m->last.connected != r.connected) {
            for (const QVariant& v : {QVariant(m->id), QVariant(r.t), TextValue(r.name), QVariant(r.connected ? 1 : 0)})
                s.insertState.addBindValue(v);
            if (!s.insertState.exec()) {
                *why = Text(s.insertState.lastError());
                ok = false;
                break;
            }
            m->hasState = true;
        }
        for (const QVariant& v : {QVariant(m->id), QVariant(r.t), QVariant(r.x), QVariant(r.y),
                                  QVariant(Clamped32(HistorySchema::storedLongitude(r.lon))),
                                  QVariant(Clamped32(HistorySchema::storedLatitude(r.lat)))})
            s.insertPosition.addBindValue(v);
        if (!s.insertPosition.exec()) {
            *why = Text(s.insertPosition.lastError());
            ok = false;
            break;
        }
        m->hasLast = true;
        m->last = {r.t, r.x, r.y, r.connected, r.name};
        if (m->name != r.name) {
            s.renameMember.addBindValue(TextValue(r.name));
            s.renameMember.addBindValue(m->id);
            if (!s.renameMember.exec()) {
                *why = Text(s.renameMember.lastError());
                ok = false;
                break;
            }
            m->name = r.name;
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
    if (ok && probe)
        probe->midBatch();
    if (ok && !m_db.commit()) {
        *why = Text(m_db.lastError());
        ok = false;
    }
    if (!ok) {
        failed(why);
        // What the batch taught the caches went back with it.
        forgetCaches();
        return false;
    }
    if (!events.empty() && m_place.isServer())
        notifyStored();
    // A large batch may grow the journal past its limit: cut back now, so that the file
    // and its journal stay within the bound.
    if (!m_place.isServer() && QFileInfo(m_path + QStringLiteral("-wal")).size() > journalLimit())
        QSqlQuery(m_db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    m_catchUpAfterT = 0;
    m_catchingUp = false;
    if (probe)
        probe->committed(lastT);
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

// Deletes the oldest points first. With points at 10, 20, 30, 40, 50, a cutoff of 45 and maxRows =
// 2, the inner query finds 20 at offset 1, and 10 and 20 go. With fewer old points than maxRows it
// finds none, and coalesce falls back to the cutoff. maxRows must be at least 1, which the loop in
// pruneStep() ensures.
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
        const int n = pruneMember(members.at(i), cutoff, maxRows - deleted, why);
        ok = n >= 0;
        deleted += qMax(n, 0);
    }
    for (qsizetype i = 0; ok && i < members.size() && deleted < maxRows; ++i) {
        for (const QVariant& v : {QVariant(members.at(i)), QVariant(members.at(i)), QVariant(cutoff)})
            s.pruneStates.addBindValue(v);
        ok = s.pruneStates.exec();
        if (ok)
            deleted += qMax(0, s.pruneStates.numRowsAffected());
        else
            *why = Text(s.pruneStates.lastError());
    }
    // Events, then rounds, by the time alone: the oldest before the cutoff, as many as the
    // step has room for.
    auto pruneOldest = [&](QSqlQuery& q) {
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
    if (m_place.isServer())
        return serverUsedBytes(why);
    // Without auto_vacuum the file never shrinks: pruned pages go on the free list and the
    // next rows take them, so what counts against the bound is the pages in use, and the
    // journal and its index beside the file.
    qint64 values[3] = {};
    const char* pragmas[3] = {"PRAGMA page_count", "PRAGMA freelist_count", "PRAGMA page_size"};
    for (int i = 0; i < 3; ++i) {
        QSqlError error;
        const QString value = HistoryFile::pragma(m_db, QString::fromLatin1(pragmas[i]), &error);
        if (value.isNull()) {
            *why = Text(error);
            return -1;
        }
        values[i] = value.toLongLong();
    }
    return (values[0] - values[1]) * values[2] + QFileInfo(m_path + QStringLiteral("-wal")).size()
           + QFileInfo(m_path + QStringLiteral("-shm")).size();
}

qint64 HistoryStore::journalLimit() const
{
    // A tenth of the bound, so that the journal never takes much of it; within SQLite's
    // sensible range.
    const qint64 tenth = m_maxBytes > 0 ? m_maxBytes / 10 : kJournalMost;
    return std::clamp<qint64>(tenth, 512 * 1024, kJournalMost);
}

qint64 HistoryStore::oldestTime(QString* why)
{
    if (!isOpen()) {
        *why = QStringLiteral("the history file is not open");
        return -1;
    }
    QSqlQuery& q = m_statements->oldest;
    for (int i = 0; i < 3; ++i)
        q.addBindValue(TextValue(m_place.store));
    if (!q.exec()) {
        *why = Text(q.lastError());
        return -1;
    }
    const qint64 t = q.next() && !q.value(0).isNull() ? q.value(0).toLongLong() : 0;
    q.finish();
    return t;
}

void HistoryStore::checkpoint()
{
    if (!isOpen() || m_place.isServer())
        return;
    QSqlQuery q(m_db);
    // A journal grown past its limit (a large batch, readers that held the last checkpoint
    // back) is copied into the file and cut back to nothing, readers allowing.
    const bool large = QFileInfo(m_path + QStringLiteral("-wal")).size() > journalLimit();
    q.exec(large ? QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)") : QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
}

// Runs outside the batches and leaves the member cache as it is.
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
        *why = QStringLiteral("the office database's tables are older than this program (schema %1) and cannot be"
                              " brought up to date from here (%2); run ridewatch-history office-setup")
                   .arg(version)
                   .arg(schemaError);
        close();
        return Opened::Off;
    }
    m_statements = std::make_unique<Statements>(m_db);
    if (!m_statements->prepare(why)) {
        const bool lost = HistorySql::saysConnectionLost(m_db, QSqlError());
        close();
        return lost ? Opened::Failed : Opened::Off;
    }
    m_fenceHolder.clear();
    return Opened::Ready;
}

void HistoryStore::failed(QString* why)
{
    m_db.rollback();
    // A dead connection is closed, so that the next try opens a new one.
    if (m_place.isServer() && HistorySql::saysConnectionLost(m_db, m_db.lastError())) {
        const QString reason = *why;
        close();
        *why = reason;
    }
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
