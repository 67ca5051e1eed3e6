#include "monitor/past/ReplayFrame.h"

#include "common/TextNumbers.h"
#include "link/MapCalls.h"

#include <QSet>

#include <cmath>
#include <utility>

int ReplayFrame::show(const QList<PositionReport>& members, MapCalls& page)
{
    QHash<QString, Marker> next;
    next.reserve(members.size());
    for (const PositionReport& m : members) {
        if (!m.connected || m.phone.isEmpty() || !std::isfinite(m.lon) || !std::isfinite(m.lat)
            || (m.lon == 0 && m.lat == 0))
            continue;
        next.insert(m.phone, Marker{m.name, CoordText(m.lon), CoordText(m.lat)});
    }
    int calls = 0;
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
        if (!next.contains(it.key())) {
            page.CallMapFunction(QStringLiteral("removeRider"), {it.key()});
            ++calls;
        }
    }
    for (auto it = next.cbegin(); it != next.cend(); ++it) {
        const auto was = m_shown.constFind(it.key());
        if (was != m_shown.cend() && was.value() == it.value())
            continue;
        page.CallMapFunction(QStringLiteral("addRider"), {it.key(), it->name, it->lon, it->lat});
        ++calls;
    }
    m_shown = std::move(next);
    return calls;
}

void ReplayFrame::clear(MapCalls& page)
{
    const QHash<QString, Marker> shown = std::exchange(m_shown, {});
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        try {
            page.CallMapFunction(QStringLiteral("removeRider"), {it.key()});
        } catch (...) {
            // No browser: nothing was drawn.
        }
    }
}

void ReplayFrame::redraw(MapCalls& page) const
{
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
        page.CallMapFunction(QStringLiteral("addRider"), {it.key(), it->name, it->lon, it->lat});
}
