#include "monitor/past/HistoryQueries.h"

#include "history/core/HistoryReader.h"

#include <QPointer>
#include <QThread>

#include <memory>

// Lives on the worker thread; the reader is made, used and closed there.
struct HistoryQueries::Worker : QObject {
    explicit Worker(HistoryPlace path) : m_path(std::move(path)) {}
    HistoryReader& reader()
    {
        if (!m_reader)
            m_reader = std::make_unique<HistoryReader>(m_path);
        return *m_reader;
    }
    void close() { m_reader.reset(); }

    const HistoryPlace m_path;
    std::unique_ptr<HistoryReader> m_reader;
};

HistoryQueries::HistoryQueries(const HistoryPlace& path, QObject* parent)
    : QObject(parent), m_thread(new QThread(this)), m_worker(new Worker(path))
{
    m_thread->setObjectName(QStringLiteral("history reader"));
    m_worker->moveToThread(m_thread);
    m_thread->start(QThread::LowPriority);
}

HistoryQueries::~HistoryQueries()
{
    Worker* worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker] { worker->close(); }, Qt::QueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // Its thread has ended: nothing else can touch it now.
    delete worker;
}

template <typename Job>
void HistoryQueries::onWorker(Job job)
{
    QMetaObject::invokeMethod(m_worker, std::move(job), Qt::QueuedConnection);
}

void HistoryQueries::askRange()
{
    Worker* worker = m_worker;
    const QPointer<HistoryQueries> self(this);
    onWorker([worker, self] {
        const HistoryRange range = worker->reader().range();
        QMetaObject::invokeMethod(self.data(), [self, range] {
            if (self)
                Q_EMIT self->rangeRead(range.first, range.last, range.empty);
        }, Qt::QueuedConnection);
    });
}

void HistoryQueries::askTrail(const QString& phone, qint64 fromT, qint64 toT)
{
    Worker* worker = m_worker;
    const QPointer<HistoryQueries> self(this);
    onWorker([worker, self, phone, fromT, toT] {
        const QList<TrailPoint> points = worker->reader().trail(phone, fromT, toT);
        QMetaObject::invokeMethod(self.data(), [self, phone, points] {
            if (self)
                Q_EMIT self->trailRead(phone, points);
        }, Qt::QueuedConnection);
    });
}

void HistoryQueries::askSnapshot(qint64 t, qint64 maxAgeMs)
{
    if (m_snapshotBusy) {
        m_nextSnapshot = std::pair{t, maxAgeMs};
        return;
    }
    m_snapshotBusy = true;
    Worker* worker = m_worker;
    const QPointer<HistoryQueries> self(this);
    onWorker([worker, self, t, maxAgeMs] {
        const QList<PositionReport> members = worker->reader().snapshotAt(t, maxAgeMs);
        QMetaObject::invokeMethod(self.data(), [self, t, members] {
            if (self)
                self->snapshotAnswered(t, members);
        }, Qt::QueuedConnection);
    });
}

void HistoryQueries::snapshotAnswered(qint64 t, const QList<PositionReport>& members)
{
    m_snapshotBusy = false;
    if (m_nextSnapshot) {
        const auto [nextT, maxAge] = *m_nextSnapshot;
        m_nextSnapshot.reset();
        askSnapshot(nextT, maxAge);
    }
    Q_EMIT snapshotRead(t, members);
}
