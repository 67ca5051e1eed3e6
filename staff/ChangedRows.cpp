/*
 * Merges changed rows into one span and tells it once a frame. The first change starts the timer
 * and later ones only widen the span, so steady changes cannot put the telling off.
 */
#include "staff/ChangedRows.h"

#include <algorithm>
#include <utility>

ChangedRows::ChangedRows(int frameMs, std::function<void(int, int)> tell, QObject* parent)
    : QObject(parent), m_tell(std::move(tell))
{
    m_frame.setSingleShot(true);
    m_frame.setInterval(frameMs);
    connect(&m_frame, &QTimer::timeout, this, [this] { flush(m_lastRow); });
}

void ChangedRows::changed(int row)
{
    m_first = m_first < 0 ? row : std::min(m_first, row);
    m_last = std::max(m_last, row);
    m_lastRow = std::max(m_lastRow, row);
    if (m_frame.interval() <= 0)
        flush(m_lastRow);
    else if (!m_frame.isActive())
        m_frame.start();
}

void ChangedRows::forgetFrom(int row)
{
    if (m_first < 0)
        return;
    // With 3 to 7 gathered, forgetting from 5 leaves 3 to 4; forgetting from 3 empties the span.
    if (m_first >= row) {
        m_first = m_last = -1;
        m_frame.stop();
    } else {
        m_last = std::min(m_last, row - 1);
    }
}

void ChangedRows::flush(int lastRow)
{
    m_frame.stop();
    if (m_first < 0)
        return;
    const int first = m_first;
    const int last = std::min(m_last, lastRow);
    // Emptied before telling, so a change made from within m_tell starts a new span instead of
    // being wiped.
    m_first = m_last = -1;
    if (first <= last)
        m_tell(first, last);
}
