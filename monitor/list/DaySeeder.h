#pragma once
// The staff list seeded with the business day so far from the history: after a restart, or on
// a second monitor of the store, 배달 and 주행 are the day's (what the report says), not this
// session's alone. The day is read on a worker thread (a busy day on the office server takes a
// moment) and adopted on the window thread; the list keeps what it receives meanwhile and goes
// on from there. A history that cannot be read yet is tried again after a pause that grows
// from 5 s to a minute, and at once when retry() says it may be readable now.

#include "history/core/HistoryPlace.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QTimer;
class StaffListModel;

class DaySeeder : public QObject {
    Q_OBJECT
public:
    DaySeeder(StaffListModel* list, const HistoryPlace& place, QObject* parent = nullptr);
    // Stops a read under way and waits for it.
    ~DaySeeder() override;

    // The list keeps its reports from now on; the read starts.
    void start();
    // The history may be readable now (the writer got through again): a failed read is tried
    // at once.
    void retry();
    bool reading() const { return m_reading; }

Q_SIGNALS:
    // The list went on from the day's tracks of this many members.
    void seeded(int members);
    // The day could not be read (it is tried again).
    void failed(const QString& why);

private:
    void read();
    void failedWith(const QString& why);

    StaffListModel* m_list;
    HistoryPlace m_place;
    QTimer* m_again;
    int m_pauseMs;
    bool m_reading = false;
    std::shared_ptr<std::atomic<bool>> m_stop;
};
