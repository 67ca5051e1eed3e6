#pragma once
// The event log's side of the history, on a thread of its own so the window never waits for
// the database: it keeps the operators' handled marks ("확인"), and on the office database it
// brings every monitor of the store the events the recorder stored, and the marks anyone made,
// within a second of their commit (LISTEN/NOTIFY), and what it missed after a cut.

#include "history/core/HistoryPlace.h"
#include "history/core/HistoryTypes.h"

#include <QList>
#include <QObject>

#include <memory>

class QThread;

class EventWatch : public QObject {
    Q_OBJECT
public:
    // shared: the office database, whose stored events the log shows (from loadFromT on, at
    // most loadMax of the newest at first); otherwise only marks are kept and read.
    EventWatch(const HistoryPlace& place, qint64 loadFromT, int loadMax, QObject* parent = nullptr);
    // Ends the worker, waiting a second at most: one still waiting on the server ends by
    // itself once its wait is over, and tells nobody.
    ~EventWatch() override;

    void mark(const HandledMark& mark);

Q_SIGNALS:
    // The office database: the log's rows at first, then the ones stored after them.
    void eventsLoaded(const QList<HistoryEvent>& events);
    void eventsStored(const QList<HistoryEvent>& events);
    // A mark as it stands in the history (the first one made for its event).
    void handled(const HandledMark& mark);
    void markFailed(const QString& why);

private:
    struct Front;
    class Worker;
    std::shared_ptr<Front> m_front;
    QThread* m_thread;
    Worker* m_worker;
};
