#pragma once
// Keeps the operators' marks that an event was handled ("확인"), in the history beside the
// events: any monitor of the store marks, not only the one that records. On the office
// database the other monitors hear of a mark at once (NOTIFY). Use from one thread.

#include "history/core/HistoryPlace.h"
#include "history/core/HistoryTypes.h"

#include <QSqlDatabase>

class HistoryMarks {
public:
    explicit HistoryMarks(const HistoryPlace& place);
    ~HistoryMarks();
    HistoryMarks(const HistoryMarks&) = delete;
    HistoryMarks& operator=(const HistoryMarks&) = delete;

    // Stores the mark unless the event is marked already (the first mark stays); the mark
    // that stands afterwards is in *standing. false with why when it could not be stored.
    bool mark(const HandledMark& mark, HandledMark* standing, QString* why);
    // On the office database: marks go through this open connection of the caller's (the
    // event watch's), none of their own; an invalid one leaves them waiting for the next.
    void lend(const QSqlDatabase& db);

private:
    bool open(QString* why);
    void drop();

    const HistoryPlace m_place;
    QString m_connection;
    QSqlDatabase m_db;
    bool m_lent = false;
};
