/*
 * Cuts a file into lines once and replays them from memory to each client.
 */
#include "LinePlayer.h"

#include "DispatchServer.h"

#include <QFile>

bool LinePlayer::load(const QString& path, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', start);
        // A last line without a line feed is kept as it is, so it reaches the client unfinished.
        const qsizetype stop = end < 0 ? bytes.size() : end + 1;
        m_lines.append(bytes.mid(start, stop - start));
        start = stop;
    }
    return true;
}

void LinePlayer::playTo(DispatchServer& server, QTcpSocket* client) const
{
    // sendRawTo skips a client that has gone meanwhile.
    for (const QByteArray& line : m_lines)
        server.sendRawTo(client, line);
}
