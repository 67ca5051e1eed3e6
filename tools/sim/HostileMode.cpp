/*
 * Two timers drive the acts: the slow one picks an act and fills each target's bulk buffer, the
 * fast one pushes those buffers out every 5 ms as far as the kernel takes them. A client becomes a
 * target through clientOpened and stops being one when its socket goes or a refusal round begins.
 * Bulk bytes bypass the socket's own buffer, so pushTo waits until that buffer is empty. Once
 * refusing, no new acts start, and each client that opens gets a refusal round at once.
 */
#include "HostileMode.h"

#include "Console.h"
#include "DispatchServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>

namespace {

constexpr int FloodMs = 5000;
constexpr qsizetype OverlongBytes = 16 * 1024 * 1024;
constexpr qsizetype NoiseBytes = 4 * 1024 * 1024;
// Customer markers per act, each line just under the monitor's default line limit: 65,000
// quotation marks in title and detail, 390,000 characters once written as markup.
constexpr int GiantTextLines = 5000;
constexpr int GiantTextQuotes = 65000;
// Staff members never seen before, joining in one act.
constexpr int CrowdSize = 10000;
// Most pushed to one client per tick, so the simulator keeps answering meanwhile.
constexpr qint64 PushPerTick = 8 * 1024 * 1024;

} // namespace

HostileMode::HostileMode(DispatchServer& dispatch, QRandomGenerator& random, double actEverySeconds,
                         double refuseAfterSeconds, QObject* parent)
    : QObject(parent)
    , m_dispatch(dispatch)
    , m_random(random)
    , m_refuseAfterSeconds(refuseAfterSeconds)
    , m_actTimer(new QTimer(this))
    , m_pushTimer(new QTimer(this))
{
    m_clock.start();
    connect(m_actTimer, &QTimer::timeout, this, &HostileMode::nextAct);
    m_actTimer->start(int(actEverySeconds * 1000));
    connect(m_pushTimer, &QTimer::timeout, this, &HostileMode::push);
    m_pushTimer->start(5);
}

void HostileMode::clientOpened(QTcpSocket* client, bool accepted)
{
    if (m_refusing) {
        refusalRound(client);
        return;
    }
    if (accepted)
        m_targets.insert(client, Target{client});
    // The table is keyed by the raw pointer, so the entry must go with the socket; a later socket
    // could get the same address.
    connect(client, &QObject::destroyed, this, [this, client] { m_targets.remove(client); });
}

// The same random number from 0000 to 0099 fills both places of %1, so these lines keep moving the
// same 100 staff members: 42 gives "01099990042" and a name ending in "0042".
QByteArray HostileMode::staffLines(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        out += QStringLiteral("ZM0001|x|0||0109999%1|적%1|%2|%3|1\n")
                   .arg(m_random.bounded(100), 4, 10, QLatin1Char('0'))
                   .arg(314000 + m_random.bounded(4000))
                   .arg(548000 + m_random.bounded(4000))
                   .toUtf8();
    }
    return out;
}

// The counter runs on across clients and acts, so numbers do not repeat: with two clients the
// first crowd takes 0 to 9999 and the second 10000 to 19999. Number 12 is written as
// "01080000012".
QByteArray HostileMode::newcomerLines(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        const qint64 n = m_newcomers++;
        out += QStringLiteral("ZM0001|x|0||0108%1|군%2|%3|%4|1\n")
                   .arg(n, 7, 10, QLatin1Char('0'))
                   .arg(n)
                   .arg(314000 + m_random.bounded(4000))
                   .arg(548000 + m_random.bounded(4000))
                   .toUtf8();
    }
    return out;
}

void HostileMode::nextAct()
{
    // Tested only when an act is due: with acts every 3 seconds and a limit of 10, refusals begin
    // at 12.
    if (m_refuseAfterSeconds > 0 && !m_refusing && m_clock.elapsed() >= m_refuseAfterSeconds * 1000) {
        m_refusing = true;
        m_dispatch.setVerdict(QStringLiteral("0"));
        ConsoleLine(QStringLiteral("hostile: refusal rounds from now on"));
    }
    // A copy of the keys, because refusalRound removes entries from m_targets.
    const QList<QTcpSocket*> clients = m_targets.keys();
    if (m_refusing) {
        for (QTcpSocket* client : clients)
            refusalRound(client);
        return;
    }
    // The clients share one act per tick, and after the last one the cycle starts over with Flood.
    const Act act = Act(m_nextAct++ % int(Act::Count));
    for (QTcpSocket* client : clients)
        startAct(m_targets[client], act);
}

// Replaces whatever the last act had not yet sent. If that stopped inside a line, the new bytes
// continue the same line on the wire.
void HostileMode::startAct(Target& target, Act act)
{
    QTcpSocket* socket = target.socket;
    if (!socket)
        return;
    target.offset = 0;
    target.pushed = 0;
    target.repeats = 0;
    target.flooding = false;
    switch (act) {
    case Act::Flood:
        target.bulk = staffLines(2000);
        target.flooding = true;
        target.floodClock.start();
        ConsoleLine(QStringLiteral("hostile: flood"));
        break;
    case Act::GiantTexts: {
        const QByteArray half(GiantTextQuotes / 2, '"');
        // Each half is 32,500 quotation marks, so the line comes to 65,028 bytes. It is sent once
        // and then repeated 4,999 times, while only one copy is held in memory.
        target.bulk = "ZM0085|x|0||314885|548917|" + half + '|' + half + '\n';
        target.repeats = GiantTextLines - 1;
        ConsoleLine(QStringLiteral("hostile: %1 customer markers of %2 bytes").arg(GiantTextLines).arg(target.bulk.size()));
        break;
    }
    case Act::Crowd:
        target.bulk = newcomerLines(CrowdSize);
        ConsoleLine(QStringLiteral("hostile: %1 staff members never seen before join (%2 so far)")
                        .arg(CrowdSize)
                        .arg(m_newcomers));
        break;
    case Act::Overlong:
        target.bulk = QByteArray(OverlongBytes, 'Z') + '\n';
        ConsoleLine(QStringLiteral("hostile: a line of %1 bytes").arg(OverlongBytes));
        break;
    case Act::Noise: {
        target.bulk = QByteArray(NoiseBytes, Qt::Uninitialized);
        // Line feeds turn up among the random bytes, about one in 256, so the client sees many
        // short broken lines.
        for (char& c : target.bulk)
            c = char(m_random.bounded(256));
        target.bulk += '\n';
        ConsoleLine(QStringLiteral("hostile: %1 random bytes").arg(NoiseBytes));
        break;
    }
    case Act::DropMidLine: {
        const QByteArray line = staffLines(1);
        target.bulk.clear();
        // Sends between 1 byte and all but the last, so the line feed is held back and the line
        // stays unfinished.
        socket->write(line.left(m_random.bounded(int(line.size()) - 1) + 1));
        // abort discards what the socket still buffers, so the fragment has to reach the kernel
        // first.
        socket->flush();
        ConsoleLine(QStringLiteral("hostile: drop in the middle of a line"));
        socket->abort();
        break;
    }
    case Act::Count:
        break;
    }
}

void HostileMode::push()
{
    for (auto it = m_targets.begin(); it != m_targets.end();) {
        if (!it->socket || !pushTo(*it))
            it = m_targets.erase(it);
        else
            ++it;
    }
}

// Returns false when the client should no longer be a target; push then erases it. A target
// without bulk is idle and stays.
bool HostileMode::pushTo(Target& target)
{
    QTcpSocket* socket = target.socket;
    if (socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (target.bulk.isEmpty())
        return true;
    if (target.flooding && target.floodClock.elapsed() > FloodMs) {
        ConsoleLine(QStringLiteral("hostile: flood ends after %1 bytes").arg(target.pushed));
        target.bulk.clear();
        return true;
    }
    // Lines the server writes the ordinary way must leave first, so the two never interleave.
    if (socket->bytesToWrite() > 0) {
        socket->flush();
        return true;
    }
    const int fd = int(socket->socketDescriptor());
    qint64 tick = 0;
    while (tick < PushPerTick) {
        // MSG_DONTWAIT keeps a slow client from blocking the simulator, and MSG_NOSIGNAL turns a
        // closed link into an error instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, target.bulk.constData() + target.offset, size_t(target.bulk.size() - target.offset),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        // A full kernel buffer is no failure: offset keeps the place and the next tick goes on
        // from there.
        if (n <= 0)
            return n == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
        tick += n;
        target.pushed += n;
        target.offset += n;
        // A flood starts its bulk again until its time is up, other acts only while repeats are
        // left.
        if (target.offset == target.bulk.size()) {
            target.offset = 0;
            if (target.repeats > 0) {
                --target.repeats;
            } else if (!target.flooding) {
                target.bulk.clear();
                return true;
            }
        }
    }
    return true;
}

void HostileMode::refusalRound(QTcpSocket* client)
{
    // The CONN answer has already refused; more refusals, a burst of lines, then the drop.
    const QByteArray refusal = "CONN|x|1||x|0\nCONN|x|1||x|9\n";
    client->write(refusal + staffLines(200) + refusal);
    client->flush();
    ConsoleLine(QStringLiteral("hostile: refuse and drop"));
    // The delay lets the burst leave before the link is cut. With the client as context, the call
    // lapses if the socket is destroyed earlier.
    QTimer::singleShot(500, client, [client] { client->abort(); });
    m_targets.remove(client);
}
