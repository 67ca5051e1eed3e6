#include "monitor/past/ReplayPlayer.h"

#include "link/MapCalls.h"
#include "monitor/past/HistoryQueries.h"
#include "monitor/map/LiveMapGate.h"

#include <QDateTime>

ReplayPlayer::ReplayPlayer(HistoryQueries* history, MapCalls& page, LiveMapGate& gate, qint64 maxAgeMs,
                           QObject* parent)
    : QObject(parent), m_history(history), m_page(page), m_gate(gate), m_maxAgeMs(maxAgeMs)
{
    m_timer.setInterval(kStepMs);
    connect(&m_timer, &QTimer::timeout, this, &ReplayPlayer::step);
    connect(m_history, &HistoryQueries::rangeRead, this, &ReplayPlayer::onRange);
    connect(m_history, &HistoryQueries::snapshotRead, this, &ReplayPlayer::onSnapshot);
}

void ReplayPlayer::setLiveMarkers(std::function<QStringList()> listed, std::function<void()> showLive)
{
    m_listed = std::move(listed);
    m_showLive = std::move(showLive);
}

void ReplayPlayer::startAt(qint64 t)
{
    if (m_active)
        return;
    m_active = true;
    m_startAt = t;
    m_rangeKnown = false;
    m_playing = false;
    const QStringList live = m_listed ? m_listed() : QStringList();
    for (const QString& phone : live) {
        try {
            m_page.CallMapFunction(QStringLiteral("removeRider"), {phone});
        } catch (...) {
            // No browser: no marker to take off.
        }
    }
    m_gate.setReplaying(true);
    Q_EMIT started();
    m_history->askRange();
}

void ReplayPlayer::stop()
{
    if (!m_active)
        return;
    m_active = false;
    m_timer.stop();
    m_frame.clear(m_page);
    m_gate.setReplaying(false);
    if (m_playing) {
        m_playing = false;
        Q_EMIT playingChanged(false);
    }
    if (m_showLive)
        m_showLive();
    Q_EMIT ended();
}

void ReplayPlayer::onRange(qint64 first, qint64 last, bool empty)
{
    if (!m_active || m_rangeKnown)
        return;
    // The history goes on growing while a replay runs: the slider reaches now.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_last = empty ? now : qMax(last, now);
    m_first = empty ? now : qMin(first, m_last);
    m_rangeKnown = true;
    m_t = m_startAt > 0 ? qBound(m_first, m_startAt, m_last) : qMax(m_first, m_last - kDefaultSpanMs);
    m_startAt = 0;
    m_timer.start();
    Q_EMIT rangeKnown(m_first, m_last);
    seek(m_t);
}

void ReplayPlayer::seek(qint64 t)
{
    if (!m_active || !m_rangeKnown)
        return;
    m_t = qBound(m_first, t, m_last);
    Q_EMIT timeChanged(m_t);
    m_history->askSnapshot(m_t, m_maxAgeMs);
}

void ReplayPlayer::setPlaying(bool playing)
{
    if (playing == m_playing || !m_active)
        return;
    // At the end there is nothing left to play; the slider goes back first.
    if (playing && m_t >= m_last)
        return;
    m_playing = playing;
    m_elapsed.start();
    Q_EMIT playingChanged(m_playing);
}

void ReplayPlayer::step()
{
    if (!m_playing)
        return;
    const qint64 advance = qint64(m_speed) * m_elapsed.restart();
    if (m_t + advance >= m_last) {
        seek(m_last);
        m_playing = false;
        Q_EMIT playingChanged(false);
        return;
    }
    seek(m_t + advance);
}

void ReplayPlayer::onSnapshot(qint64 t, const QList<PositionReport>& members)
{
    if (!m_active)
        return;
    try {
        m_frame.show(members, m_page);
    } catch (...) {
        // No browser yet: the next step tries again.
    }
    Q_EMIT shown(t);
}

void ReplayPlayer::redraw()
{
    if (!m_active)
        return;
    try {
        m_frame.redraw(m_page);
    } catch (...) {
    }
}
