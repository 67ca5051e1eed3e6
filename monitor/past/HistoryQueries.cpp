#include "monitor/past/HistoryQueries.h"

#include "history/core/HistoryReader.h"
#include "history/office/ReaderSlots.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// A reader of the office database idle this long gives its connection back; one that another
// read waits for gives it back at once.
constexpr int kIdleCloseMs = 1000;

}  // namespace

// Lives on the worker thread; the reader is made, used and closed there.
struct HistoryQueries::Worker : QObject {
    explicit Worker(HistoryPlace path) : m_path(std::move(path)) {}
    HistoryReader& reader()
    {
        if (!m_reader)
            m_reader = std::make_unique<HistoryReader>(m_path);
        return *m_reader;
    }
    void close()
    {
        // The timer is stopped on its own thread, before that thread ends.
        delete m_idle;
        m_idle = nullptr;
        m_reader.reset();
    }
    // After each read: the connection to the office database is one turn of the monitor's
    // reads (the report, the day's figures), not this window's to keep.
    void done()
    {
        if (!m_path.isServer() || !m_reader)
            return;
        if (ReaderSlots::wanted()) {
            m_reader->close();
            return;
        }
        if (!m_idle) {
            m_idle = new QTimer(this);
            m_idle->setSingleShot(true);
            m_idle->setInterval(kIdleCloseMs);
            connect(m_idle, &QTimer::timeout, this, [this] {
                if (m_reader)
                    m_reader->close();
            });
        }
        m_idle->start();
    }

    const HistoryPlace m_path;
    std::unique_ptr<HistoryReader> m_reader;
    QTimer* m_idle = nullptr;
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
    Worker* worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [worker, job = std::move(job)]() mutable {
        job();
        worker->done();
    }, Qt::QueuedConnection);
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
