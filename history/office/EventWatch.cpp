#include "history/office/EventWatch.h"

#include "history/file/HistoryFile.h"
#include "history/office/HistoryMarks.h"
#include "history/core/HistoryReader.h"
#include "history/office/HistoryServer.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

// The listener is looked at this often; one found dead is made again and the log catches up
// on what was stored meanwhile.
constexpr int kCatchUpMs = 2000;
// Marks are read again from a little before the last one seen: two made in the same
// millisecond on two computers are both read.
constexpr qint64 kMarkOverlapMs = 5000;
// A mark that could not be stored is tried again this many times, this far apart.
constexpr int kMarkTries = 10;
constexpr int kMarkRetryMs = 500;
// Closing waits this long for the worker, at most.
constexpr int kCloseWaitMs = 1000;
const QString kEventsChannel = QStringLiteral("ridewatch_events");
const QString kHandledChannel = QStringLiteral("ridewatch_handled");

}  // namespace

// The window's side as the worker reaches it: gone once the watch is closed, even while the
// worker still waits on the server.
struct EventWatch::Front {
    QMutex mutex;
    EventWatch* watch = nullptr;

    template <typename F>
    void tell(F&& f)
    {
        QMutexLocker lock(&mutex);
        if (watch)
            f(watch);
    }
};

class EventWatch::Worker : public QObject {
public:
    Worker(std::shared_ptr<Front> front, const HistoryPlace& place, qint64 loadFromT, int loadMax)
        : m_front(std::move(front)), m_place(place), m_marks(place), m_loadFromT(loadFromT),
          m_loadMax(loadMax)
    {
    }
    ~Worker() override { dropListener(); }

    void start()
    {
        m_marksFrom = QDateTime::currentMSecsSinceEpoch() - kMarkOverlapMs;
        if (!m_place.isServer())
            return;
        m_timer = new QTimer(this);
        m_timer->setInterval(kCatchUpMs);
        connect(m_timer, &QTimer::timeout, this, [this] {
            // While the notices are heard there is nothing to catch up on; a listener made
            // anew may have missed some.
            if (!listen() || !m_loaded)
                catchUp();
        });
        m_timer->start();
        listen();
        catchUp();
    }

    void mark(const HandledMark& mark, int triesLeft = kMarkTries)
    {
        HandledMark standing;
        QString why;
        if (m_marks.mark(mark, &standing, &why)) {
            m_front->tell([&](EventWatch* w) { Q_EMIT w->handled(standing); });
            return;
        }
        // The writer may not have made the file yet, or the server may be back in a moment.
        if (triesLeft > 1) {
            QTimer::singleShot(kMarkRetryMs, this, [this, mark, triesLeft] { this->mark(mark, triesLeft - 1); });
            return;
        }
        m_front->tell([&](EventWatch* w) { Q_EMIT w->markFailed(why); });
    }

private:
    void catchUp()
    {
        if (!m_reader)
            return;
        if (!m_loaded) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            const QList<HistoryEvent> events = m_reader->events(m_loadFromT, now + 3600 * 1000, {}, m_loadMax);
            if (!m_reader->open())
                return;
            m_loaded = true;
            for (const HistoryEvent& e : events)
                m_lastId = std::max(m_lastId, e.id);
            // Events stored before the log's reach still count: the next read starts after
            // the newest there is, not after the newest loaded.
            const QList<HistoryEvent> newest = m_reader->events(0, now + 3600 * 1000, {}, 1);
            if (!newest.isEmpty())
                m_lastId = std::max(m_lastId, newest.constLast().id);
            m_front->tell([&](EventWatch* w) { Q_EMIT w->eventsLoaded(events); });
            return;
        }
        for (;;) {
            const QList<HistoryEvent> events = m_reader->eventsAfter(m_lastId, 2000);
            if (events.isEmpty())
                break;
            m_lastId = events.constLast().id;
            m_front->tell([&](EventWatch* w) { Q_EMIT w->eventsStored(events); });
            if (events.size() < 2000)
                break;
        }
        const QList<HandledMark> marks = m_reader->handledSince(m_marksFrom);
        for (const HandledMark& m : marks) {
            m_marksFrom = std::max(m_marksFrom, m.at - kMarkOverlapMs);
            m_front->tell([&](EventWatch* w) { Q_EMIT w->handled(m); });
        }
    }

    // A connection of its own hears the notices, and the reads and marks go through it too (a
    // monitor keeps few sessions on the server); one that died is made again. True when it
    // was listening all along.
    bool listen()
    {
        if (m_listening && m_listener.isOpen()) {
            QSqlQuery ping(m_listener);
            if (ping.exec(QStringLiteral("SELECT 1")))
                return true;
        }
        dropListener();
        m_listenerName = HistoryFile::uniqueConnectionName("listen");
        QString why;
        if (!HistoryServer::open(m_place, m_listenerName, &m_listener, &why)) {
            dropListener();
            return false;
        }
        QSqlDriver* driver = m_listener.driver();
        if (!driver->subscribeToNotification(kEventsChannel) || !driver->subscribeToNotification(kHandledChannel)) {
            dropListener();
            return false;
        }
        connect(driver, &QSqlDriver::notification, this,
                [this](const QString&, QSqlDriver::NotificationSource, const QVariant& payload) {
                    // Only this store's notices count; a flood of them costs one catch-up.
                    if (payload.toString() != m_place.store || m_catchUpPending)
                        return;
                    m_catchUpPending = true;
                    QTimer::singleShot(0, this, [this] {
                        m_catchUpPending = false;
                        catchUp();
                    });
                });
        m_reader = std::make_unique<HistoryReader>(m_place, m_listener);
        m_marks.lend(m_listener);
        m_listening = true;
        return false;
    }

    void dropListener()
    {
        m_listening = false;
        m_reader.reset();
        if (m_place.isServer())
            m_marks.lend(QSqlDatabase());
        HistoryFile::dropConnection(m_listener, m_listenerName);
    }

    std::shared_ptr<Front> m_front;
    bool m_catchUpPending = false;
    const HistoryPlace m_place;
    std::unique_ptr<HistoryReader> m_reader;  // through the listener's connection
    HistoryMarks m_marks;
    const qint64 m_loadFromT;
    const int m_loadMax;
    QTimer* m_timer = nullptr;
    bool m_loaded = false;
    qint64 m_lastId = 0;
    qint64 m_marksFrom = 0;
    QString m_listenerName;
    QSqlDatabase m_listener;
    bool m_listening = false;
};

EventWatch::EventWatch(const HistoryPlace& place, qint64 loadFromT, int loadMax, QObject* parent)
    : QObject(parent), m_front(std::make_shared<Front>()), m_thread(new QThread),
      m_worker(new Worker(m_front, place, loadFromT, loadMax))
{
    m_front->watch = this;
    qRegisterMetaType<QList<HistoryEvent>>();
    qRegisterMetaType<HandledMark>();
    m_thread->setObjectName(QStringLiteral("event watch"));
    m_worker->moveToThread(m_thread);
    m_thread->start(QThread::LowPriority);
    Worker* worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker] { worker->start(); }, Qt::QueuedConnection);
}

EventWatch::~EventWatch()
{
    {
        QMutexLocker lock(&m_front->mutex);
        m_front->watch = nullptr;
    }
    // The worker's connections are closed on its own thread, which then ends.
    Worker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [worker] {
            delete worker;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // A worker waiting on a server that went away ends once its wait is over (the
    // connections' timeouts bound it); closing the window does not wait for it.
    if (m_thread->wait(QDeadlineTimer(kCloseWaitMs)))
        delete m_thread;
    else
        QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
}

void EventWatch::mark(const HandledMark& mark)
{
    Worker* worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker, mark] { worker->mark(mark); }, Qt::QueuedConnection);
}
