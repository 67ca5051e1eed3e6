#pragma once
// A file of raw lines played to each client that opens the link: the bytes go out as they
// are in the file, line by line, whatever their encoding or content.

#include <QByteArray>
#include <QList>
#include <QString>

class DispatchServer;
class QTcpSocket;

class LinePlayer {
public:
    // Reads the file; false with a reason in error when it cannot be read.
    bool load(const QString& path, QString& error);
    bool isEmpty() const { return m_lines.isEmpty(); }
    void playTo(DispatchServer& server, QTcpSocket* client) const;

private:
    QList<QByteArray> m_lines;      // each with its line feed, the last one perhaps without
};
