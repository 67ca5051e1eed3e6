/*
 * Sends three kinds of map request through the dispatch server, on repeating timers or when a send
 * method is called directly. start() hands each interval and its send method to every(), which
 * makes the timer. The positions and texts are drawn from a generator held by reference, so these
 * draws share one sequence with whatever else uses it.
 */
#include "ServerRequests.h"

#include "DispatchServer.h"
#include "StaffMovement.h"

#include <QStringList>
#include <QTimer>

namespace {

const QStringList kCustomers = {
    QStringLiteral("이영희"), QStringLiteral("박철수"), QStringLiteral("김순자"), QStringLiteral("정대호"),
    QStringLiteral("최미경"), QStringLiteral("한상우"), QStringLiteral("윤정숙"), QStringLiteral("오세훈"),
};
const QStringList kAddresses = {
    QStringLiteral("중앙로 12, 3층"), QStringLiteral("시장길 7-2"), QStringLiteral("공원로 45, 101동 1203호"),
    QStringLiteral("역전길 3"), QStringLiteral("학교로 88, 2층"), QStringLiteral("강변로 150"),
};

} // namespace

ServerRequests::ServerRequests(DispatchServer& server, StaffMovement& staff, QRandomGenerator& random,
                               qint64 storeX, qint64 storeY, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_staff(staff)
    , m_random(random)
    , m_storeX(storeX)
    , m_storeY(storeY)
{
}

void ServerRequests::every(double seconds, void (ServerRequests::*send)())
{
    if (seconds <= 0)
        return;
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, send);
    // The floor of 1 ms matters for tiny intervals: 0.0004 s would truncate to 0, and a zero timer
    // fires on each pass of the event loop.
    timer->start(qMax(1, int(seconds * 1000.0)));
}

void ServerRequests::start(double markerEvery, double centerEvery, double focusEvery)
{
    every(markerEvery, &ServerRequests::sendMarker);
    every(centerEvery, &ServerRequests::sendCenterRequest);
    every(focusEvery, &ServerRequests::sendFocus);
}

void ServerRequests::sendMarker()
{
    // bounded() leaves out its upper limit, so 2001 makes the offset run from -2000 to 2000
    // metres.
    const qint64 x = m_storeX + m_random.bounded(-2000, 2001);
    const qint64 y = m_storeY + m_random.bounded(-2000, 2001);
    const QString title = kCustomers.at(m_random.bounded(int(kCustomers.size())));
    const QString detail = kAddresses.at(m_random.bounded(int(kAddresses.size())));
    m_server.sendMessage(QStringLiteral("ZM0085"), QStringLiteral("%1|%2|%3|%4").arg(x).arg(y).arg(title, detail));
}

void ServerRequests::sendCenterRequest()
{
    m_server.sendMessage(QStringLiteral("ZM0080"), QStringLiteral("1"));
}

void ServerRequests::sendFocus()
{
    // With nobody present the method returns before m_focusCount moves, so the alternation resumes
    // where it stopped: count 0 sends zeros for the position, count 1 sends the member's stored x
    // and y.
    StaffMovement::Member member;
    if (!m_staff.pickPresent(member))
        return;
    // Every other request leaves the position to the monitor's staff list.
    const bool fromList = (m_focusCount++ % 2) == 0;
    const QString payload = fromList
        ? QStringLiteral("%1|0|0").arg(member.phone)
        : QStringLiteral("%1|%2|%3").arg(member.phone).arg(member.x).arg(member.y);
    m_server.sendMessage(QStringLiteral("ZM0084"), payload);
}
