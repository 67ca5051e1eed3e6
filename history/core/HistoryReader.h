#pragma once
// Reads the history (the file, or the office database as the store's role sees it) while the writer keeps writing it (the write-ahead log lets readers
// and the writer go on side by side): the stored range, a member's trail, where everyone was
// at a moment, rows for export, and the delivery rounds of business days. A reader has its own read-only connection, opened on
// first use (on the office database it takes one of ReaderSlots' turns while open), or reads
// through a connection it is lent; use it from that one thread.

#include "history/core/HistoryPlace.h"
#include "history/core/HistoryTypes.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

// One stored point of a member as a report runs the rules over it (memberPoints): the time,
// the KATEC position (0, 0 when the report had none) and whether the member was connected.
struct MemberPoint {
    qint64 t = 0;
    qint32 x = 0;
    qint32 y = 0;
    bool connected = false;
};

class HistoryReader {
public:
    explicit HistoryReader(const HistoryPlace& place);
    // Reads through the caller's open connection to the place, which stays the caller's: a
    // lost one is not made again here.
    HistoryReader(const HistoryPlace& place, const QSqlDatabase& lent);
    ~HistoryReader();
    HistoryReader(const HistoryReader&) = delete;
    HistoryReader& operator=(const HistoryReader&) = delete;

    // Opens the file if it is not yet open; false with errorText() when it cannot be read as a
    // history. A file from a newer program is read as far as its tables allow.
    bool open();
    // Closes the connection (and gives back its turn); the next read opens it again.
    void close();
    // The last failure, in a sentence.
    QString errorText() const { return m_error; }

    HistoryRange range();
    // The member's points with a position between fromT and toT (both included), oldest first.
    QList<TrailPoint> trail(const QString& phone, qint64 fromT, qint64 toT);
    // Each member's last point at or before t, if it is not older than maxAgeMs: where
    // everyone was at that moment, with their connection state and name then.
    QList<PositionReport> snapshotAt(qint64 t, qint64 maxAgeMs);
    // The points between fromT and toT (both included) ordered by time, of the given members
    // or of all when phones is empty. The callback form streams; false on a failed read.
    bool positions(qint64 fromT, qint64 toT, const QStringList& phones,
                   const std::function<void(const PositionReport&)>& each);
    QList<PositionReport> positions(qint64 fromT, qint64 toT, const QStringList& phones = {});
    // The same points member by member (in the order of the history's own member numbers),
    // each member's in time order, with the member's last name: the order the (member, t) key
    // holds them in, so the read is one pass without a sort, and without a name or degrees
    // per row. false from each stops the read (that is no failure); false on a failed read.
    bool memberPoints(qint64 fromT, qint64 toT, const QStringList& phones,
                      const std::function<bool(const HistoryMember& member, const MemberPoint& point)>& each);
    // The members with a point between fromT and toT (both included), by phone.
    QList<HistoryMember> members(qint64 fromT, qint64 toT);
    // Each such member's first and last point in that range, by phone: two steps into each
    // member's range of the key, so a long read can tell how far it has come.
    QHash<QString, HistoryRange> memberRanges(qint64 fromT, qint64 toT);
    // The events between fromT and toT ordered by time, of the given kinds or of all; with
    // newest above 0, only that many of the latest.
    QList<HistoryEvent> events(qint64 fromT, qint64 toT, const QStringList& kinds = {}, int newest = 0);
    // The rounds of the business days firstDay to lastDay (both included), of the given members
    // or of all, ordered by phone and then by the time they began.
    QList<HistoryRound> rounds(const QDate& firstDay, const QDate& lastDay, const QStringList& phones = {});
    // How many rounds each member finished on the business day, by phone; members who finished
    // none are not in it.
    QHash<QString, int> finishedRoundCounts(const QDate& day);
    // At most max events stored after the one numbered afterId, in the order they were stored:
    // what a monitor has not seen yet.
    QList<HistoryEvent> eventsAfter(qint64 afterId, int max);
    // The marks made at or after at, oldest first.
    QList<HandledMark> handledSince(qint64 at);
    // On the office database: the last failure was the connection dying (open() connects again).
    bool connectionLost() const;

private:
    struct Statements;
    bool fail(const QString& what, const class QSqlError& error);
    // Prepares sql on q (forward only), binds values in order and runs it; on failure says
    // what it was doing (fail) and returns false.
    bool run(class QSqlQuery& q, const QString& sql, const QVariantList& values, const QString& what);

    const HistoryPlace m_place;
    const QString m_path;
    QString m_connection;
    QSqlDatabase m_db;
    bool m_lent = false;
    bool m_slot = false;  // a turn of ReaderSlots is held
    std::unique_ptr<Statements> m_statements;
    QString m_error;
};
