/*
 * Cuts a byte stream into decoded lines. Each feed() walks its data one LF at a time and joins it
 * to the bytes kept from earlier calls. m_pending and m_discarding carry an unfinished line from
 * one call to the next, so reset() has to run before bytes of another connection are fed.
 */
#include "link/LineFramer.h"

#include <algorithm>

LineFramer::LineFramer(const QString& encoding, qsizetype maxLineBytes)
    : m_encoding(encoding)
    , m_max(std::max<qsizetype>(1, maxLineBytes))
{
}

void LineFramer::reset()
{
    m_pending.clear();
    m_discarding = false;
}

QString LineFramer::decode(QByteArrayView bytes, bool endsWithLf)
{
    // Decoded with its LF, so that a broken sequence at its end is substituted rather than
    // held back for the next line.
    QString text = m_encoding.decode(bytes);
    if (endsWithLf && text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

void LineFramer::feed(QByteArrayView data, QList<FramedLine>& out)
{
    while (!data.isEmpty()) {
        const qsizetype lf = data.indexOf('\n');
        const QByteArrayView piece = lf < 0 ? data : data.first(lf);

        if (m_discarding) {
            if (lf >= 0)
                m_discarding = false;
        } else if (m_pending.size() + piece.size() > m_max) {
            // With a limit of 4, "ab" pending and "cdef" arriving, room is 2: "abcd" goes out as
            // not ended and "ef" is dropped. Discarding goes on into later data unless this line's
            // LF is already here.
            const qsizetype room = m_max - m_pending.size();
            m_pending.append(piece.first(room));
            out.append({decode(m_pending, false), false});
            m_pending.clear();
            m_discarding = lf < 0;
        } else if (lf >= 0) {
            if (m_pending.isEmpty()) {
                out.append({decode(data.first(lf + 1), true), true});
            } else {
                m_pending.append(data.first(lf + 1));
                out.append({decode(m_pending, true), true});
                m_pending.clear();
            }
        } else {
            m_pending.append(piece);
        }

        if (lf < 0)
            break;
        data = data.sliced(lf + 1);
    }
}
