/*
 * Runs a HistoryWriter on a thread of its own and ends both with the recorder. Records reach the
 * writer through the shared buffer, while start and finish are queued to its event loop and its
 * signals come back to the recorder's thread. The writer is moved and connected before the thread
 * starts, so no early signal is missed.
 */
#include "history/core/HistoryRecorder.h"

#include "history/core/HistoryWriter.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cstdio>

HistoryRecorder::HistoryRecorder(const HistoryPlace& place, const HistoryOptions& options, QObject* parent)
    : QObject(parent), m_buffer(std::make_shared<HistoryBuffer>(options.maxHeld)), m_joinMs(options.joinMs)
{
    if (!options.enabled) {
        // The thread and writer stay null from here on, which the destructor and
        // execOnWriterForTest check.
        m_buffer->refuse();
        return;
    }
    // Without a parent, so that a thread still running after the wait in the destructor is not
    // destroyed along with the recorder.
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("history writer"));
    m_writer = new HistoryWriter(place, options, m_buffer);
    m_writer->moveToThread(m_thread);
    connect(m_writer, &HistoryWriter::paused, this, &HistoryRecorder::paused);
    connect(m_writer, &HistoryWriter::resumed, this, &HistoryRecorder::resumed);
    connect(m_writer, &HistoryWriter::turnedOff, this, &HistoryRecorder::turnedOff);
    connect(m_writer, &HistoryWriter::recordingChanged, this, &HistoryRecorder::recordingChanged);
    connect(m_writer, &HistoryWriter::heldFull, this, &HistoryRecorder::heldFull);
    m_thread->start();
    QMetaObject::invokeMethod(m_writer, &HistoryWriter::start, Qt::QueuedConnection);
}

HistoryRecorder::~HistoryRecorder()
{
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(m_writer, &HistoryWriter::finish, Qt::QueuedConnection);
    // Nothing here calls quit(), so the wait succeeds only if finish ends the thread's event loop.
    if (!m_thread->wait(QDeadlineTimer(m_joinMs))) {
        // The disk is stuck: the program goes on closing and leaves the writer to the end of
        // the process rather than hang the window.
        std::fprintf(stderr, "history: the last batch was still being written after %d ms; not waiting longer\n",
                     m_joinMs);
        std::fflush(stderr);
        disconnect(m_writer, nullptr, this, nullptr);
        return;
    }
    delete m_writer;
    delete m_thread;
}

bool HistoryRecorder::execOnWriterForTest(const QString& sql)
{
    if (!m_writer)
        return false;
    bool ok = false;
    // Blocking keeps ok and sql alive while the lambda uses them; called from the writer's own
    // thread it would deadlock.
    QMetaObject::invokeMethod(m_writer, [&] { ok = m_writer->execForTest(sql); }, Qt::BlockingQueuedConnection);
    return ok;
}
