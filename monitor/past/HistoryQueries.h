#pragma once
// Reads the position history for the window without ever making it wait for the disk: a
// worker thread owns its own HistoryReader, and each question is answered by a signal on the
// window's thread. Snapshots coalesce: one asked while another is being read replaces any
// still waiting, so a replay that outruns the disk shows its latest moment, not a backlog.

#include "history/core/HistoryPlace.h"
#include "history/core/HistoryTypes.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

class QThread;

class HistoryQueries : public QObject {
    Q_OBJECT
public:
    explicit HistoryQueries(const HistoryPlace& path, QObject* parent = nullptr);
    // Lets the question being read finish, then joins the worker.
    ~HistoryQueries() override;

    void askRange();
    void askTrail(const QString& phone, qint64 fromT, qint64 toT);
    void askSnapshot(qint64 t, qint64 maxAgeMs);

Q_SIGNALS:
    void rangeRead(qint64 first, qint64 last, bool empty);
    void trailRead(const QString& phone, const QList<TrailPoint>& points);
    void snapshotRead(qint64 t, const QList<PositionReport>& members);

private:
    // Runs job on the worker thread.
    template <typename Job>
    void onWorker(Job job);
    void snapshotAnswered(qint64 t, const QList<PositionReport>& members);

    struct Worker;
    QThread* m_thread = nullptr;
    Worker* m_worker = nullptr;
    bool m_snapshotBusy = false;
    std::optional<std::pair<qint64, qint64>> m_nextSnapshot;  // t, maxAgeMs
};
