#pragma once
// The recording lease of one store, a row in the store's own database: of the monitors logged
// in for the store, the one holding it records. The holder renews it every takeover/4 (every
// write renews it too); another monitor takes it once it is older than the takeover by the
// server's clock, counting the epoch up. Every write checks in its own transaction that the
// epoch is still its own (HistoryStore's fence), so a holder that froze, woke or was cut off
// writes nothing more once another has taken over. Runs on the writer's connection.

#include <QSqlDatabase>
#include <QString>

class HistoryStore;

class OfficeLease {
public:
    // login: the operator's login ID; the computer's name and a random id of this running
    // monitor are added.
    OfficeLease(const QString& login, int takeoverMs);

    enum class State {
        Held,         // this monitor records
        HeldByOther,  // another monitor records (the server answered)
        Unreachable,  // the server cannot be asked; why says so
        Refused,      // the lease is not this role's to take (an old setup); trying again will not help
    };
    // Renews the lease when it is this monitor's, takes it when it is free or stale.
    State check(QSqlDatabase& db, QString* why);
    // Gives the lease back at once (on closing), so another monitor need not wait the takeover.
    void release(QSqlDatabase& db);
    // A write found the epoch another's: the lease is gone.
    void lost() { m_epoch = 0; }

    bool held() const { return m_epoch > 0; }
    qint64 epoch() const { return m_epoch; }
    const QString& holderId() const { return m_id; }
    // As of the last check: the time of the newest report the holder has stored.
    qint64 coveredT() const { return m_coveredT; }
    // For a program that writes the store's database alone (a command, a benchmark): takes
    // the lease, waiting for it at most waitMs, and starts the open store recording under it.
    static bool recordAlone(HistoryStore& store, const QString& login, QString* why, int waitMs = 0);

    // As of the last check: who records ("login on computer"), when another does.
    const QString& otherHolder() const { return m_other; }

private:
    State failed(const QSqlQuery& q, QString* why);

    const QString m_login;
    const QString m_host;
    const QString m_id;
    const int m_takeoverMs;
    qint64 m_epoch = 0;  // 0: not held
    qint64 m_coveredT = 0;
    QString m_other;
};
