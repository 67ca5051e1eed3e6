/*
 * Queues marker arguments within a byte bound. Serials rise with each marker kept and are not
 * reused after the oldest are dropped, so an earlier added() still separates old from new.
 */
#include "monitor/map/CustomerMarkers.h"

#include "link/MapScripts.h"

bool CustomerMarkers::add(const QStringList& args)
{
    const qsizetype bytes = bytesOf(args);
    if (bytes > m_maxBytes)
        return false;
    // With a bound of 100, 60 and 30 held and 50 arriving, the 60 goes and the total becomes 80.
    while (!m_markers.empty() && m_bytes + bytes > m_maxBytes) {
        m_bytes -= m_markers.front().bytes;
        m_markers.pop_front();
    }
    m_markers.push_back({args, bytes, m_added++});
    m_bytes += bytes;
    return true;
}

QList<QStringList> CustomerMarkers::markers() const
{
    return markersBefore(m_added);
}

QList<QStringList> CustomerMarkers::markersBefore(quint64 count) const
{
    QList<QStringList> out;
    for (const Marker& m : m_markers) {
        if (m.serial >= count)
            break;
        out.append(m.args);
    }
    return out;
}

qsizetype CustomerMarkers::bytesOf(const QStringList& args)
{
    return MapFunctionCallScript(QStringLiteral("addInfo"), args).size() * qsizetype(sizeof(QChar));
}
