#pragma once
// The history file as its one writer sees it: opened with its checks (a broken file is moved
// aside and a new one started), batches written in one transaction each under the thinning
// rule, and old rows pruned a small transaction at a time. Used from one thread only.

#include "history/core/HistoryPlace.h"
#include "history/core/HistoryTypes.h"
#include "history/core/ThinningRule.h"

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QString>

#include <deque>
#include <memory>

class HistoryProbe;
struct HistoryBatch;

class HistoryStore {
public:
    enum class Opened {
        Ready,
        Off,     // the history cannot be kept in this file: a folder that cannot be written, a newer file
        Failed,  // the disk or the file said no this time; try again later
    };

    HistoryStore(const HistoryPlace& place, const ThinningRule& rule);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // On the office database: Off when who we are is refused or the tables are of another
    // version, Failed when the server cannot be reached (a connection that dies later closes
    // the store: open it again).
    Opened open(QString* why);
    // The file's bound, which the journal's size limit follows (before open).
    void setBound(qint64 maxBytes) { m_maxBytes = maxBytes; }
    // The password the secret store holds for the office database, if any.
    void setPassword(const QString& password) { m_password = password; }
    const HistoryPlace& place() const { return m_place; }
    // The office database: the writer's connection, which the lease shares.
    QSqlDatabase& database() { return m_db; }
    // The office database: from now on every write proves in its own transaction that the
    // lease (holderId, epoch) is still this monitor's. What the caches knew of the history is
    // read afresh, since another monitor wrote meanwhile. false with why when the server
    // could not be asked.
    bool startRecording(const QString& holderId, qint64 epoch, QString* why);
    // The last write was refused because another monitor holds the lease now.
    bool leaseLost() const { return m_leaseLost; }
    bool isOpen() const { return m_statements != nullptr; }
    void close();

    // Writes the batch (oldest first) in one transaction; false, with why, when it was rolled
    // back: nothing of the batch is then in the file.
    bool write(const std::deque<PositionReport>& reports, const std::deque<HistoryEvent>& events, QString* why,
               HistoryProbe* probe = nullptr);
    // The same for everything a batch holds: its reports, events and rounds.
    bool write(const HistoryBatch& batch, QString* why, HistoryProbe* probe = nullptr);
    // Deletes at most maxRows of the oldest rows before cutoff (positions, then states,
    // events, and rounds by the time they ended) in one transaction; the number deleted
    // (fewer than maxRows: nothing older is left), or -1.
    int pruneStep(qint64 cutoff, int maxRows, QString* why, HistoryProbe* probe = nullptr);
    // The bytes the history takes: the file's pages less the free ones that new rows reuse,
    // with the journal beside it; on the office database, the store's database; -1.
    qint64 usedBytes(QString* why);
    // The time of the oldest stored position, event or round (by its end); 0 when there are
    // none, -1 when it cannot be read.
    qint64 oldestTime(QString* why);
    // Copies the journal into the file as far as readers allow, without waiting for them; a
    // journal past its limit is cut back (waiting for readers as long as the busy timeout).
    void checkpoint();
    // Runs a statement on the writer's connection (tests limit the file's size with it).
    bool execForTest(const QString& sql, QString* why);

private:
    enum class Attempt { Ready, Broken, Newer, Failed };
    enum class Check { Sound, Broken, Unknown };
    struct Statements;
    struct Member {
        qint64 id = 0;
        QString name;  // members.name
        bool hasState = false;  // the last member_states row: last.name, last.connected
        bool hasLast = false;   // the last position: last.t, last.x, last.y
        StoredPoint last;
    };
    // moved: the report is a move (the thinning stores the member whole for a while after it).
    bool storePosition(Member& m, const PositionReport& r, bool moved, QString* why);

    // The statements of the open connection; false with why when they cannot be prepared.
    bool prepareStatements(QString* why);
    // The file's part (HistoryStoreFile.cpp).
    Opened openFile(QString* why);
    Attempt attempt(QString* why);
    qint64 fileUsedBytes(QString* why);
    // The office's part (HistoryStoreOffice.cpp).
    Opened openServer(QString* why);
    // Rolls the transaction back after a failure; on the office database a connection found
    // dead is closed as well.
    void failed(QString* why);
    qint64 serverUsedBytes(QString* why);
    Check checkReadOnly(QString* why) const;
    Member* member(const PositionReport& report, QString* why);
    bool writeRows(const std::deque<PositionReport>& reports, const std::deque<HistoryEvent>& events,
                   const std::deque<HistoryRound>& rounds, QString* why, HistoryProbe* probe);
    int pruneMember(qint64 member, qint64 cutoff, int maxRows, QString* why);
    // The office database: makes the day tables the reports go into (and the next day's);
    // false with why when the server could not be asked.
    bool coverDays(const std::deque<PositionReport>& reports, QString* why);
    void forgetCaches();
    // The office database: renews the lease in the write's own transaction, and says whether
    // it is still this monitor's.
    bool fence(qint64 coveredT, QString* why);
    // The office database: tells the store's other monitors that events were stored; after the
    // commit, so a full notice queue of the server delays them at worst.
    void notifyStored();

    qint64 journalLimit() const;
    static constexpr qint64 kJournalMost = 16LL * 1024 * 1024;

    const HistoryPlace m_place;
    const QString m_path;
    QString m_password;
    qint64 m_maxBytes = 0;
    // The office database: two monitors receive a report at most this far apart.
    static constexpr qint64 kSameReportMs = 2000;
    QString m_fenceHolder;         // the office database: the lease this monitor writes under
    qint64 m_fenceEpoch = 0;
    bool m_leaseLost = false;
    bool m_catchingUp = false;     // the office database: until the first batch after opening is written
    qint64 m_catchUpAfterT = 0;    // the office database: the last stored event's time, until a batch is written
    const ThinningRule m_rule;
    // Per phone, the last report thinned away since the last stored one; kept across a
    // reopening, which forgets only what the database can tell again.
    QHash<QString, PositionReport> m_held;
    // Per phone, the last stored move (StoredPoint::movedT and where), kept across a reopening too.
    QHash<QString, StoredPoint> m_moves;
    QString m_connection;
    QSqlDatabase m_db;
    std::unique_ptr<Statements> m_statements;
    QHash<QString, Member> m_members;  // by phone
    QSet<qint64> m_days;               // the office database: the days (UTC) positions has a table for
};
