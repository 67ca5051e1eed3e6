#pragma once
// The customer markers the map page was asked to show (its addInfo calls), oldest first, so a
// page loaded again after its renderer died shows them again. Bounded by the bytes of their
// script text, counted as the bridge's page-call queue counts (two a character): past the
// bound the oldest go first, and a marker larger than the bound alone is not kept.

#include <QStringList>
#include <QtGlobal>

#include <deque>

class CustomerMarkers {
public:
    explicit CustomerMarkers(qsizetype maxBytes) : m_maxBytes(maxBytes) {}

    // Keeps the arguments of one addInfo call as the newest; false when it is too large to keep.
    bool add(const QStringList& args);
    // The markers kept, oldest first: the arguments of each addInfo call.
    QList<QStringList> markers() const;
    // Those of them added before add() had been called count times in all.
    QList<QStringList> markersBefore(quint64 count) const;
    // How many times add() has kept a marker, those dropped since included.
    quint64 added() const { return m_added; }
    qsizetype size() const { return qsizetype(m_markers.size()); }
    // Bytes of the script text of the calls kept: never more than maxBytes().
    qsizetype bytes() const { return m_bytes; }
    qsizetype maxBytes() const { return m_maxBytes; }

    // The bytes one addInfo call with these arguments counts: its script text, two a character.
    static qsizetype bytesOf(const QStringList& args);

private:
    struct Marker {
        QStringList args;
        qsizetype bytes;
        quint64 serial;                // added() before it was kept
    };
    std::deque<Marker> m_markers;
    qsizetype m_bytes = 0;
    quint64 m_added = 0;
    qsizetype m_maxBytes;
};
