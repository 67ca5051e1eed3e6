#pragma once
// The recording lease of one store on the office database: of the monitors logged in for the
// store, the one holding it records. It is a PostgreSQL advisory lock held on a connection of
// its own, so it ends with that connection: a monitor that closes, crashes or loses the
// network frees it without anyone having to notice, and another takes it at its next try.

#include "history/HistoryPlace.h"

#include <QSqlDatabase>

class OfficeLease {
public:
    explicit OfficeLease(const HistoryPlace& place);
    ~OfficeLease();
    OfficeLease(const OfficeLease&) = delete;
    OfficeLease& operator=(const OfficeLease&) = delete;

    enum class State {
        Held,         // this monitor records
        HeldByOther,  // another monitor records (the server answered)
        Unreachable,  // the server cannot be asked; why says so
        Refused,      // who we are was refused; trying again will not help
    };
    // Takes the lease if it is free, or checks that it is still held; a connection that died
    // loses it. Waits at most the connection's timeout.
    State check(QString* why);
    bool held() const { return m_held; }
    void release();

private:
    const HistoryPlace m_place;
    QString m_connection;
    QSqlDatabase m_db;
    bool m_held = false;
};
