#pragma once
// The history file as its one writer sees it: opened with its checks (a broken file is moved
// aside and a new one started), batches written in one transaction each under the thinning
// rule, and old rows pruned a small transaction at a time. Used from one thread only.

#include "history/HistoryTypes.h"
#include "history/ThinningRule.h"

#include <QHash>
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

    HistoryStore(const QString& path, const ThinningRule& rule);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    Opened open(QString* why);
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
    // The bytes the rows take: the file's pages less the free ones that new rows reuse; -1.
    qint64 usedBytes(QString* why);
    // The time of the oldest stored position, event or round (by its end); 0 when there are
    // none, -1 when it cannot be read.
    qint64 oldestTime(QString* why);
    // Copies the journal into the file as far as readers allow, without waiting for them.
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

    Attempt attempt(QString* why);
    Check checkReadOnly(QString* why) const;
    Member* member(const PositionReport& report, QString* why);
    bool writeRows(const std::deque<PositionReport>& reports, const std::deque<HistoryEvent>& events,
                   const std::deque<HistoryRound>& rounds, QString* why, HistoryProbe* probe);
    int pruneMember(qint64 member, qint64 cutoff, int maxRows, QString* why);
    void forgetCaches();

    const QString m_path;
    const ThinningRule m_rule;
    QString m_connection;
    QSqlDatabase m_db;
    std::unique_ptr<Statements> m_statements;
    QHash<QString, Member> m_members;  // by phone
};
