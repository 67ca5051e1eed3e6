/*
 * Plays the dispatch side of the connection over one loopback socket. Lines go out through direct
 * calls or, between startStream() and stopStream(), from a 5 ms ticker, and come back in through
 * readLines(). Each centre request is queued with its send time and the number of staff lines
 * before it, and answers are matched oldest first. Signals drive the work, so the caller must keep
 * the event loop running while it waits.
 */
#include "LoadServer.h"

#include <QHostAddress>

namespace {

const QByteArray kUser = "demo";
constexpr qint64 kSecondNs = 1000000000;

} // namespace

LoadServer::LoadServer(QObject* parent) : QObject(parent)
{
    m_clock.start();
    m_ticker.setTimerType(Qt::PreciseTimer);
    m_ticker.setInterval(5);
    connect(&m_ticker, &QTimer::timeout, this, &LoadServer::tick);
    connect(&m_server, &QTcpServer::newConnection, this, &LoadServer::accept);
}

bool LoadServer::listen()
{
    // Port 0 lets the system choose a free port, which port() then reports.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void LoadServer::accept()
{
    while (QTcpSocket* next = m_server.nextPendingConnection()) {
        // A newer connection replaces the current one and has to be admitted again.
        if (m_socket)
            m_socket->deleteLater();
        m_socket = next;
        m_admitted = false;
        connect(next, &QTcpSocket::readyRead, this, &LoadServer::readLines);
        connect(next, &QTcpSocket::disconnected, this, [this] { m_lost = true; });
    }
}

void LoadServer::readLines()
{
    // An incomplete line stays in the socket's buffer until its line break arrives.
    while (m_socket && m_socket->canReadLine()) {
        const QByteArray line = m_socket->readLine();
        if (line.startsWith("CONN|")) {
            write("CONN|" + kUser + "|1||" + kUser + "|1\n");
            m_admitted = true;
        } else if (line.startsWith("ZM0080|") && !m_asked.empty()) {
            const Request r = m_asked.front();
            m_asked.pop_front();
            m_delays.append(double(m_clock.nsecsElapsed() - r.sentAtNs) / 1e6);
            m_linesHandled = r.linesBefore;
        }
    }
}

// Staff spread over a 20 km by 10 km area around the store, 100 m apart in rows of 200; each
// step moves a member some metres along a small square.
constexpr qint64 kWestX = 305000;
constexpr qint64 kSouthY = 544000;
constexpr int kRow = 200;
constexpr qint64 kSpacing = 100;

QPoint LoadServer::centreOf(int staff)
{
    // For 450 staff there are 200 columns and 3 rows, so the centre is x = 305000 + 9950 = 314950
    // and y = 544000 + 100 = 544100.
    const int columns = qBound(1, staff, kRow);
    const int rows = qMax(1, (staff + kRow - 1) / kRow);
    return {int(kWestX + (columns - 1) * kSpacing / 2), int(kSouthY + (rows - 1) * kSpacing / 2)};
}

QByteArray LoadServer::positionLine(int staff, qint64 step) const
{
    static const qint64 dx[4] = {15, 0, -15, 0};
    static const qint64 dy[4] = {0, 15, 0, -15};
    // Staff 450 stands in column 50 of row 2; at step 0 that gives x = 305000 + 5000 + 15 = 310015
    // and y = 544000 + 200 = 544200.
    const qint64 x = kWestX + (staff % kRow) * kSpacing + dx[step % 4];
    const qint64 y = kSouthY + (staff / kRow) * kSpacing + dy[step % 4];
    return "ZM0001|" + kUser + "|0||010" + QByteArray::number(10000000 + staff) + "|직원"
           + QByteArray::number(staff) + '|' + QByteArray::number(x) + '|' + QByteArray::number(y) + "|1\n";
}

void LoadServer::write(const QByteArray& bytes)
{
    if (m_socket)
        m_socket->write(bytes);
}

void LoadServer::sendJoin(int count)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(count) * 64);
    for (int i = 0; i < count; ++i)
        bytes += positionLine(i, 0);
    write(bytes);
    m_linesSent += count;
}

void LoadServer::askCentre()
{
    write("ZM0080|" + kUser + "|0||1\n");
    m_asked.push_back({m_clock.nsecsElapsed(), m_linesSent});
}

void LoadServer::startStream(int staff, double rate)
{
    m_staff = staff;
    m_rate = rate;
    m_streamStartNs = m_clock.nsecsElapsed();
    m_streamLines = 0;
    m_nextAskNs = m_streamStartNs + kSecondNs;
    m_ticker.start();
}

void LoadServer::stopStream()
{
    m_ticker.stop();
}

void LoadServer::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    // Worked out from the time since the start, so a late tick catches up. At 1000 lines a second,
    // a tick at 20 ms brings the total to 20, however many ticks came before.
    const qint64 due = qint64(double(now - m_streamStartNs) / 1e9 * m_rate);
    QByteArray bytes;
    for (; m_streamLines < due; ++m_streamLines) {
        // Every member moves once per round; the round number is the step.
        bytes += positionLine(int(m_streamLines % m_staff), 1 + m_streamLines / m_staff);
    }
    m_linesSent += bytes.count('\n');
    write(bytes);
    if (now >= m_nextAskNs) {
        askCentre();
        // Advanced from the planned time, not from now, so that late ticks do not stretch the
        // schedule.
        m_nextAskNs += kSecondNs;
    }
}
