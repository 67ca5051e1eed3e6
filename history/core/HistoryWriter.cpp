#include "history/core/HistoryWriter.h"

#include "history/office/OfficeLease.h"
#include "staff/BusinessDay.h"

#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

constexpr qint64 kDayMs = 24LL * 3600 * 1000;

ThinningRule RuleOf(const HistoryOptions& o)
{
    return {o.minMoveM, qint64(o.minIntervalS) * 1000};
}

}  // namespace

HistoryWriter::HistoryWriter(const HistoryPlace& place, const HistoryOptions& options, std::shared_ptr<HistoryBuffer> buffer)
    : m_options(options), m_buffer(std::move(buffer)), m_store(place, RuleOf(options))
{
    m_store.setBound(options.maxBytes);
    if (place.isServer())
        m_lease = std::make_unique<OfficeLease>(place.store, options.takeoverMs);
}

HistoryWriter::~HistoryWriter() = default;

void HistoryWriter::say(const QString& line)
{
    std::fprintf(stderr, "history: %s\n", qPrintable(line));
    std::fflush(stderr);
}

void HistoryWriter::start()
{
    m_flushTimer = new QTimer(this);
    m_flushTimer->setInterval(m_options.flushMs);
    connect(m_flushTimer, &QTimer::timeout, this, &HistoryWriter::flush);
    m_retryTimer = new QTimer(this);
    m_retryTimer->setInterval(m_options.retryMs);
    connect(m_retryTimer, &QTimer::timeout, this, &HistoryWriter::retry);
    m_pruneTimer = new QTimer(this);
    m_pruneTimer->setInterval(m_options.pruneEveryMs);
    connect(m_pruneTimer, &QTimer::timeout, this, &HistoryWriter::startPruning);
    if (office()) {
        m_leaseTimer = new QTimer(this);
        m_leaseTimer->setInterval(qMax(250, m_options.takeoverMs / 4));
        connect(m_leaseTimer, &QTimer::timeout, this, &HistoryWriter::checkLease);
        m_state = State::Following;
        connectOffice();
        return;
    }

    QString why;
    switch (m_store.open(&why)) {
    case HistoryStore::Opened::Ready:
        m_state = State::Ready;
        m_flushTimer->start();
        m_pruneTimer->start();
        startPruning();
        break;
    case HistoryStore::Opened::Off:
        turnOff(why);
        break;
    case HistoryStore::Opened::Failed:
        pause(why);
        break;
    }
}

void HistoryWriter::finish()
{
    stopTimers();
    if (m_leaseTimer)
        m_leaseTimer->stop();
    // What came while the file was full of its day is not kept, not even on closing.
    if (m_boundPausedUntil > 0)
        m_buffer->take();
    if (m_state != State::Off && m_state != State::Following && m_store.isOpen()) {
        QString why;
        if (!writeHeld(&why))
            say(QStringLiteral("the last reports could not be written (%1)").arg(why));
    }
    closeHistory();
    // A pruning step or flush queued behind this call still runs before the loop ends: it
    // must find nothing to do rather than pause on the closed file.
    m_state = State::Off;
    thread()->quit();
}

bool HistoryWriter::execForTest(const QString& sql)
{
    QString why;
    return m_store.execForTest(sql, &why);
}

bool HistoryWriter::writeHeld(QString* why, bool* wrote)
{
    HistoryBatch batch = m_buffer->take();
    if (batch.empty())
        return true;
    if (m_store.write(batch, why, m_options.probe)) {
        if (wrote)
            *wrote = true;
        return true;
    }
    m_buffer->putBack(std::move(batch));
    return false;
}

void HistoryWriter::stopTimers()
{
    for (QTimer* timer : {m_flushTimer, m_retryTimer, m_pruneTimer})
        if (timer)
            timer->stop();
}

void HistoryWriter::closeHistory()
{
    if (m_lease && m_store.isOpen())
        m_lease->release(m_store.database());
    m_store.close();
}

void HistoryWriter::flush()
{
    if (m_state != State::Ready)
        return;
    QString why;
    bool wrote = false;
    if (writeHeld(&why, &wrote)) {
        if (wrote)
            keepWithinBound();
    } else if (office() && m_store.leaseLost()) {
        loseLease(why);
    } else {
        pause(why);
    }
}

void HistoryWriter::loseLease(const QString& why)
{
    // What it held goes on being held, as any follower's, until the stored history covers it.
    m_lease->lost();
    say(QStringLiteral("%1; this monitor writes nothing more and follows").arg(why));
    follow();
}

void HistoryWriter::pause(const QString& why)
{
    if (m_state == State::Paused)
        return;
    m_state = State::Paused;
    m_droppedAtPause = m_buffer->droppedSoFar();
    m_flushTimer->stop();
    if (office()) {
        // A server that stopped or cannot be reached: asked again soon, then less often.
        m_retryPauseMs = m_options.retryFirstMs;
        m_retryTimer->setInterval(m_retryPauseMs);
        m_leaseTimer->stop();
        say(QStringLiteral("paused (%1); the reports are held, trying again").arg(why));
    } else {
        say(QStringLiteral("paused (%1); trying again every %2 s").arg(why).arg(m_options.retryMs / 1000.0));
    }
    Q_EMIT paused(why);
    m_retryTimer->start();
}

bool HistoryWriter::reopen(bool* reopened)
{
    if (m_store.isOpen())
        return true;
    QString why;
    const HistoryStore::Opened opened = m_store.open(&why);
    if (opened == HistoryStore::Opened::Off)
        turnOff(why);
    if (opened == HistoryStore::Opened::Off || opened == HistoryStore::Opened::Failed)
        return false;
    if (reopened)
        *reopened = true;
    return true;
}

void HistoryWriter::retry()
{
    if (m_boundPausedUntil > 0) {
        retryAtBound();
        return;
    }
    if (office()) {
        m_retryPauseMs = qMin(m_retryPauseMs * 2, m_options.retryMs);
        m_retryTimer->setInterval(m_retryPauseMs);
        if (!reopen(nullptr))
            return;
        // The server answers again: whoever holds the lease, or takes it now, writes.
        m_retryTimer->stop();
        m_state = State::Following;
        const qint64 dropped = m_buffer->droppedSoFar() - m_droppedAtPause;
        say(dropped > 0 ? QStringLiteral("the office database answers again; %1 of the oldest reports, events and rounds"
                                         " held meanwhile were dropped").arg(dropped)
                        : QStringLiteral("the office database answers again"));
        Q_EMIT resumed();
        m_leaseTimer->start();
        checkLease();
        return;
    }
    bool reopened = false;
    if (!reopen(&reopened))
        return;
    QString why;
    // Only a write shows that the disk takes data again; with nothing held, wait for some.
    if (m_buffer->holdsNothing() && !reopened)
        return;
    if (writeHeld(&why))
        resume();
}

void HistoryWriter::resume()
{
    m_state = State::Ready;
    m_retryTimer->stop();
    m_flushTimer->start();
    m_pruneTimer->start();
    if (m_leaseTimer)
        m_leaseTimer->start();
    const qint64 dropped = m_buffer->droppedSoFar() - m_droppedAtPause;
    say(dropped > 0 ? QStringLiteral("resumed; %1 of the oldest reports, events and rounds held meanwhile were dropped").arg(dropped)
                    : QStringLiteral("resumed"));
    Q_EMIT resumed();
}

void HistoryWriter::turnOff(const QString& why)
{
    m_state = State::Off;
    m_buffer->refuse();
    m_buffer->take();
    stopTimers();
    if (m_leaseTimer)
        m_leaseTimer->stop();
    closeHistory();
    say(QStringLiteral("off (%1)").arg(why));
    Q_EMIT turnedOff(why);
}

void HistoryWriter::startPruning()
{
    if (m_pruning || m_state != State::Ready)
        return;
    m_pruning = true;
    m_pruneCutoff = m_options.currentTime() - qint64(m_options.days) * kDayMs;
    QTimer::singleShot(0, this, &HistoryWriter::pruneStep);
}

void HistoryWriter::pruneStep()
{
    if (m_state != State::Ready) {
        m_pruning = false;
        return;
    }
    QString why;
    const int deleted = m_store.pruneStep(m_pruneCutoff, m_options.pruneBatchRows, &why, m_options.probe);
    if (deleted < 0) {
        m_pruning = false;
        pause(why);
        return;
    }
    if (deleted >= m_options.pruneBatchRows) {
        // Batches of the window's reports go in between the steps.
        QTimer::singleShot(0, this, &HistoryWriter::pruneStep);
        return;
    }
    m_store.checkpoint();
    m_pruning = false;
    keepWithinBound();
}

void HistoryWriter::keepWithinBound()
{
    if (m_pruning || m_state != State::Ready || m_options.maxBytes <= 0)
        return;
    QString why;
    const qint64 used = m_store.usedBytes(&why);
    if (used < 0) {
        pause(why);
        return;
    }
    if (used <= m_options.maxBytes)
        return;
    const qint64 oldest = m_store.oldestTime(&why);
    if (oldest < 0) {
        pause(why);
        return;
    }
    BusinessDay calendar(m_options.dayStartsAtMin);
    calendar.dayOf(m_options.currentTime());
    const qint64 todayBegins = calendar.begins();
    const qint64 todayEnds = calendar.ends();
    if (oldest == 0 || oldest >= todayBegins) {
        m_boundPausedUntil = todayEnds;
        m_droppedAtBound = 0;
        pause(QStringLiteral("기록 파일이 history_max_mb(%1 MB)에 이르렀습니다").arg(m_options.maxBytes / 1048576.0));
        return;
    }
    // The whole of the oldest day goes, in the retention's small steps with the window's
    // batches in between; then the bound is looked at again. On the office database that is
    // the oldest day table (a day by the server's clock, UTC): dropping it gives its room
    // back at once, where deleted rows would only leave room inside it.
    calendar.dayOf(oldest);
    const qint64 dayEnds = office() ? (oldest / kDayMs + 1) * kDayMs : calendar.ends();
    m_pruning = true;
    m_pruneCutoff = qMin(dayEnds, todayBegins);
    QTimer::singleShot(0, this, &HistoryWriter::pruneStep);
}

void HistoryWriter::retryAtBound()
{
    HistoryBatch batch = m_buffer->take();
    const qint64 until = m_boundPausedUntil;
    auto drop = [&](auto& list, auto timeOf) {
        const auto before = list.size();
        std::erase_if(list, [&](const auto& item) { return timeOf(item) < until; });
        m_droppedAtBound += qint64(before - list.size());
    };
    drop(batch.reports, [](const PositionReport& r) { return r.t; });
    drop(batch.events, [](const HistoryEvent& e) { return e.t; });
    drop(batch.rounds, [](const HistoryRound& h) { return h.round.back; });
    m_buffer->putBack(std::move(batch));
    if (m_options.currentTime() < until)
        return;
    say(QStringLiteral("a new day: the history file's oldest days make room; %1 reports, events and rounds of the day"
                       " that filled it were not kept")
            .arg(m_droppedAtBound));
    m_boundPausedUntil = 0;
    resume();
    keepWithinBound();
}

void HistoryWriter::connectOffice()
{
    QString why;
    switch (m_store.open(&why)) {
    case HistoryStore::Opened::Off:
        turnOff(why);
        return;
    case HistoryStore::Opened::Failed:
        pause(why);
        return;
    case HistoryStore::Opened::Ready:
        break;
    }
    m_leaseTimer->start();
    checkLease();
}

void HistoryWriter::checkLease()
{
    if (m_state == State::Off || m_state == State::Paused)
        return;
    QString why;
    switch (m_lease->check(m_store.database(), &why)) {
    case OfficeLease::State::Held:
        if (m_state == State::Following)
            takeOver();
        return;
    case OfficeLease::State::HeldByOther:
        if (m_state == State::Ready)
            say(QStringLiteral("%1 took over recording; this monitor writes nothing more and follows")
                    .arg(m_lease->otherHolder()));
        follow();
        return;
    case OfficeLease::State::Refused:
        turnOff(why);
        return;
    case OfficeLease::State::Unreachable:
        // Nobody may be recording meanwhile: everything is held, to be written by whoever
        // holds the lease when the server answers again.
        m_store.close();
        pause(why);
        return;
    }
}

void HistoryWriter::follow()
{
    m_state = State::Following;
    stopTimers();
    m_leaseTimer->start();
    if (m_role != 0) {
        m_role = 0;
        m_droppedWhileFollowing = m_buffer->droppedSoFar();
        say(QStringLiteral("another monitor of the store records"));
        Q_EMIT recordingChanged(false);
    }
    // What the recorder has stored covers what this monitor received up to about then: two
    // monitors receive one report a little apart.
    if (m_lease->coveredT() > 0)
        m_buffer->dropBefore(m_lease->coveredT() - kSameReportMs);
    // Held past the cap, the oldest go: the status bar says so until the recorder catches up.
    const bool full = m_buffer->droppedSoFar() > m_droppedWhileFollowing;
    m_droppedWhileFollowing = m_buffer->droppedSoFar();
    if (full != m_heldFull) {
        m_heldFull = full;
        Q_EMIT heldFull(full ? QStringLiteral("받은 보고가 보관 한도(%1건)에 이르러 가장 오래된 것부터 버립니다")
                                   .arg(m_options.maxHeld)
                             : QString());
    }
}

void HistoryWriter::takeOver()
{
    QString why;
    if (!m_store.startRecording(m_lease->holderId(), m_lease->epoch(), &why)) {
        m_store.close();
        pause(why);
        return;
    }
    if (m_heldFull) {
        m_heldFull = false;
        Q_EMIT heldFull(QString());
    }
    if (m_role != 1) {
        m_role = 1;
        say(QStringLiteral("this monitor records for the store"));
        Q_EMIT recordingChanged(true);
    }
    m_state = State::Ready;
    m_flushTimer->start();
    m_pruneTimer->start();
    // What it received since each member's last stored point goes in now.
    flush();
    if (m_state == State::Ready)
        startPruning();
}
