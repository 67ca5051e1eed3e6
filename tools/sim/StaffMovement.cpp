/*
 * Moves the simulated staff and reports them on the dispatch link as ZM0001 lines. setCount fills
 * or trims the member list and starts two timers: one gives a single member its turn per tick,
 * reads its route at the current time and sends the position, the other takes a random member off
 * the link. There is no timer for coming back, as a dropped member returns on one of its own later
 * turns. The away, quiet and reported flags decide who is sent, and one clock times both the
 * routes and the returns.
 */
#include "StaffMovement.h"

#include "DispatchServer.h"

#include <QTimer>
#include <QtMath>

namespace {

// Thirty different names, as many as the default staff, so a default run needs no numbered ones. A
// name must not contain "|", which separates the fields of a payload.
const QStringList kNames = {
    QStringLiteral("김민준"), QStringLiteral("이서연"), QStringLiteral("박지호"), QStringLiteral("최서준"),
    QStringLiteral("정하은"), QStringLiteral("강도윤"), QStringLiteral("조지우"), QStringLiteral("윤시우"),
    QStringLiteral("장예준"), QStringLiteral("임수아"), QStringLiteral("한주원"), QStringLiteral("오지민"),
    QStringLiteral("서현우"), QStringLiteral("신채원"), QStringLiteral("권건우"), QStringLiteral("황다은"),
    QStringLiteral("안우진"), QStringLiteral("송민서"), QStringLiteral("류준서"), QStringLiteral("전하린"),
    QStringLiteral("홍유준"), QStringLiteral("고서윤"), QStringLiteral("문태윤"), QStringLiteral("양지안"),
    QStringLiteral("손은우"), QStringLiteral("배소율"), QStringLiteral("백승현"), QStringLiteral("허지원"),
    QStringLiteral("유도현"), QStringLiteral("남예린"),
};

// generateDouble() lies in [0, 1), so low can come out while high is only the upper bound.
double Between(QRandomGenerator& random, double low, double high)
{
    return low + random.generateDouble() * (high - low);
}

// Ten streets on each side of the store: about 2 km each way.
const int kBlocks = 10;

} // namespace

StaffMovement::StaffMovement(DispatchServer& server, QRandomGenerator& random, quint32 seed, qint64 storeX,
                             qint64 storeY, double rateSeconds, double awayEverySeconds, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_random(random)
    , m_seed(seed)
    , m_streets(QPointF(double(storeX), double(storeY)), kBlocks, seed)
    , m_rate(rateSeconds)
    , m_awayEvery(awayEverySeconds)
    , m_moveTimer(new QTimer(this))
    , m_awayTimer(new QTimer(this))
{
    // Has to run before the first makeMember, which reads the clock for the start of a route.
    // Neither timer runs yet: setCount starts them once there are members.
    m_clock.start();
    connect(m_moveTimer, &QTimer::timeout, this, &StaffMovement::moveNext);
    connect(m_awayTimer, &QTimer::timeout, this, &StaffMovement::sendAway);
}

// Phone, name and rider follow from the index alone (and the seed), so a member removed by
// setCount and added again is the same person, on a route that starts anew. Index 0 gets phone
// 01000000001, index 29 gets 01000000030.
StaffMovement::Member StaffMovement::makeMember(int index)
{
    Member m;
    m.phone = QStringLiteral("0100000%1").arg(index + 1, 4, 10, QLatin1Char('0'));
    m.name = kNames.at(index % kNames.size());
    // Past the end of the list the names start over with a number: index 30 is the first name
    // followed by 2, index 60 the same followed by 3.
    if (index >= kNames.size())
        m.name += QString::number(index / kNames.size() + 1);
    m.route = MemberRoute(m_streets, MemberRoute::riderOf(m_seed, index), m_clock.elapsed() / 1000.0);
    // Gives the member a position at once, since reportAllTo and pickPresent may use it before its
    // first turn in moveNext.
    place(m, m_clock.elapsed() / 1000.0);
    return m;
}

// MemberRoute::at does not allow time to go backwards, so pass only times read from m_clock. The
// position stays in the member for payloads sent between two turns.
void StaffMovement::place(Member& m, double seconds)
{
    const MemberRoute::Sample sample = m.route.at(seconds);
    m.x = sample.x;
    m.y = sample.y;
}

// Builds phone|name|x|y|flag, where 1 means on the link and 0 takes the member off it, for example
// 01000000001|김민준|314885|548917|1.
QString StaffMovement::payload(const Member& m, bool present) const
{
    return QStringLiteral("%1|%2|%3|%4|%5").arg(m.phone, m.name).arg(m.x).arg(m.y).arg(present ? 1 : 0);
}

// Adds and removes only at the end of the list, so those who stay keep their index, on which their
// rider and quiet flag depend. A new member is not announced here but reports on its first turn.
void StaffMovement::setCount(int count)
{
    count = qMax(0, count);
    while (m_members.size() > count) {
        // A member leaving the simulation leaves the link too, so its marker goes.
        const Member gone = m_members.takeLast();
        // One that is away already had its 0 line from sendAway.
        if (!gone.away)
            m_server.sendMessage(QStringLiteral("ZM0001"), payload(gone, false));
    }
    while (m_members.size() < count) {
        m_members.append(makeMember(int(m_members.size())));
        // The size is read after the append, so it is the new index plus one: with two quiet
        // members, sizes 1 and 2 pass and size 3 does not.
        m_members.last().quiet = m_members.size() <= m_quiet;
    }
    if (m_next >= m_members.size())
        m_next = 0;
    restartTimer();
}

// The number is kept for members that setCount adds later. One that has already reported falls
// silent at once, and one no longer quiet reports again on its next turn.
void StaffMovement::setQuiet(int count)
{
    m_quiet = qMax(0, count);
    for (int i = 0; i < m_members.size(); ++i)
        m_members[i].quiet = i < m_quiet;
}

// The tick is the rate divided by the number of members: 2 s for 30 members gives 66 ms, so each
// has a turn about every 2 s. It must be worked out again whenever the count changes. The floor of
// 1 ms keeps the interval from becoming 0, which would fire without pause.
void StaffMovement::restartTimer()
{
    if (m_members.isEmpty()) {
        m_moveTimer->stop();
        m_awayTimer->stop();
        return;
    }
    // One member per tick, so that the updates of a busy office are spread evenly.
    m_moveTimer->start(qMax(1, int(m_rate * 1000.0 / m_members.size())));
    // A running timer is left alone, as starting it again with each change of count would keep
    // putting off the next drop.
    if (m_awayEvery > 0 && !m_awayTimer->isActive())
        m_awayTimer->start(int(m_awayEvery * 1000.0));
}

void StaffMovement::moveNext()
{
    if (m_members.isEmpty())
        return;
    const double now = m_clock.elapsed() / 1000.0;
    Member& m = m_members[m_next];
    m_next = (m_next + 1) % int(m_members.size());
    // An absent member uses up its turn without a message, so it returns on its first turn at or
    // after backAt, not at that exact moment.
    if (m.away) {
        if (now < m.backAt)
            return;
        m.away = false;
    }
    if (m.quiet && m.reported)
        return;
    place(m, now);
    m.reported = true;
    m_server.sendMessage(QStringLiteral("ZM0001"), payload(m, true));
}

void StaffMovement::sendAway()
{
    QList<int> present;
    for (int i = 0; i < m_members.size(); ++i) {
        // A quiet member stays listed, silent.
        if (!m_members[i].away && !m_members[i].quiet)
            present.append(i);
    }
    if (present.isEmpty())
        return;
    // The draw is over the collected indices, so each candidate is equally likely. With an
    // interval of 40 s the absence lasts 20 to 60 s, so more than one member can be away at a
    // time.
    Member& m = m_members[present.at(int(m_random.bounded(qsizetype(present.size()))))];
    m.away = true;
    m.backAt = m_clock.elapsed() / 1000.0 + Between(m_random, 0.5, 1.5) * m_awayEvery;
    m_server.sendMessage(QStringLiteral("ZM0001"), payload(m, false));
}

// Sends the positions held from the last turns without moving anyone. Quiet members are included,
// and their reported flag is left as it is.
void StaffMovement::reportAllTo(QTcpSocket* client)
{
    for (const Member& m : std::as_const(m_members)) {
        if (!m.away)
            m_server.sendMessageTo(client, QStringLiteral("ZM0001"), payload(m, true));
    }
}

// Hands out a copy, which stays valid when the list changes later. Quiet members can be picked
// too; on false the argument is untouched.
bool StaffMovement::pickPresent(Member& member)
{
    QList<int> present;
    for (int i = 0; i < m_members.size(); ++i) {
        if (!m_members[i].away)
            present.append(i);
    }
    if (present.isEmpty())
        return false;
    member = m_members.at(present.at(int(m_random.bounded(qsizetype(present.size())))));
    return true;
}

QStringList StaffMovement::castLines() const
{
    const auto kmh = [](double v) { return QString::number(qRound(v * 3.6)); };
    QStringList speeds, quiet, speeders, standing;
    for (int i = 0; i < m_members.size(); ++i) {
        const Member& m = m_members.at(i);
        if (m.quiet) {
            quiet.append(m.name);
            continue;  // a quiet member is never seen riding
        }
        // Asks for the same rider as makeMember did, which holds because a member's index never
        // changes.
        const MemberRoute::Rider rider = MemberRoute::riderOf(m_seed, i);
        speeds.append(QStringLiteral("%1 %2").arg(m.name).arg(qRound(m.route.cruiseKmh())));
        if (rider.speeder)
            speeders.append(m.name);
        if (rider.startsIdle)
            standing.append(m.name);
    }
    const QString none = QStringLiteral("none");
    QStringList lines;
    lines << QStringLiteral("riders: %1 members, a report each every %2 s; cruising km/h (each leg within 20 %, %3 to %4): %5")
                 .arg(m_members.size()).arg(m_rate).arg(kmh(MemberRoute::kMinSpeed), kmh(MemberRoute::kMaxLegSpeed),
                                                        speeds.isEmpty() ? none : speeds.join(QStringLiteral(", ")));
    lines << QStringLiteral("speeders (now and then %1 to %2 km/h for %3 to %4 s on a straight stretch): %5")
                 .arg(kmh(MemberRoute::kMinRush), kmh(MemberRoute::kMaxRush))
                 .arg(MemberRoute::kMinRushSeconds).arg(MemberRoute::kMaxRushSeconds)
                 .arg(speeders.isEmpty() ? none : speeders.join(QStringLiteral(", ")));
    lines << QStringLiteral("standing 10 to 30 minutes away from the store before their first round: %1")
                 .arg(standing.isEmpty() ? none : standing.join(QStringLiteral(", ")));
    lines << QStringLiteral("quiet (report once, then silent on the link): %1")
                 .arg(quiet.isEmpty() ? none : quiet.join(QStringLiteral(", ")));
    lines << (m_awayEvery > 0 ? QStringLiteral("drops: every %1 s one member goes off the link, back %2 to %3 s later")
                                    .arg(m_awayEvery).arg(m_awayEvery / 2).arg(m_awayEvery * 1.5)
                              : QStringLiteral("drops: none"));
    return lines;
}
