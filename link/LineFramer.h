#pragma once
// Turns the bytes received from the dispatch server into lines of text. A line ends at LF
// (which is removed) and is decoded as a whole, so a multi-byte character split across
// reads decodes correctly; undecodable bytes become replacement characters. Its
// WireEncoding reads each line and, in auto mode, learns from it what the server writes.
// A run of more than maxLineBytes bytes without LF is handed over once, cut at the limit and
// flagged as not ended, and the rest of it up to its LF is discarded as it arrives: memory
// stays bounded whatever the peer sends, and no fragment of an overlong line passes as a line.

#include "link/WireEncoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

struct FramedLine {
    QString text;
    bool lineEnd = true;
};

class LineFramer {
public:
    // encoding: the wire_encoding setting, "auto", "utf-8" or "cp949" (see WireEncoding).
    LineFramer(const QString& encoding, qsizetype maxLineBytes);

    // Appends every line completed by data to out, in order.
    void feed(QByteArrayView data, QList<FramedLine>& out);
    // Forgets a partial line (a new connection starts clean); what was learnt of the
    // server's encoding stays.
    void reset();
    // The encoding lines are read in, and in auto mode the one to answer in.
    WireEncoding& wireEncoding() { return m_encoding; }

    qsizetype maxLineBytes() const { return m_max; }
    // Bytes held for the line not yet ended; never more than maxLineBytes().
    qsizetype pendingBytes() const { return m_pending.size(); }

private:
    QString decode(QByteArrayView bytes, bool endsWithLf);

    WireEncoding m_encoding;
    qsizetype m_max;
    QByteArray m_pending;   // bytes of the current line, never more than m_max
    bool m_discarding = false;
};
