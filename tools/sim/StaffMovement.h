#pragma once
// The staff members the simulator moves around the store: each rides delivery rounds from
// the store to its customers and back at a speed of its own (MemberRoute), every fifth
// begins by standing still for a long while, every sixth now and then rides far too fast,
// and each reports its position (ZM0001) at a steady rate; now and then one drops off the
// link and comes back later. Quiet members report once when
// they join (and to each new client) and then fall silent while staying on the link, the
// way a phone that lost its signal looks to the office.

#include "MemberRoute.h"
#include "StreetGrid.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QString>

class DispatchServer;
class QTcpSocket;
class QTimer;

class StaffMovement : public QObject {
public:
    struct Member {
        QString phone;
        QString name;
        MemberRoute route;
        bool away = false;
        bool quiet = false;
        bool reported = false;
        double backAt = 0;                  // seconds since start
        qint64 x = 0, y = 0;                // last reported position
    };

    // seed fixes the streets and every member's way; random drives the rest (drop-offs).
    StaffMovement(DispatchServer& server, QRandomGenerator& random, quint32 seed, qint64 storeX, qint64 storeY,
                  double rateSeconds, double awayEverySeconds, QObject* parent = nullptr);

    void setCount(int count);
    // The first count members are quiet (see above).
    void setQuiet(int count);
    int count() const { return int(m_members.size()); }
    // Tells a newly opened client where every present member is right now.
    void reportAllTo(QTcpSocket* client);
    // A member on the link, for requests that name one; false when nobody is.
    bool pickPresent(Member& member);
    // What the members do, a line a kind, for whoever watches the run: their speeds, who is
    // quiet, who speeds, who stands first, how often one drops off the link.
    QStringList castLines() const;

private:
    Member makeMember(int index);
    void moveNext();
    void sendAway();
    void place(Member& member, double seconds);
    QString payload(const Member& member, bool present) const;
    void restartTimer();

    DispatchServer& m_server;
    QRandomGenerator& m_random;
    quint32 m_seed;
    StreetGrid m_streets;
    double m_rate;
    double m_awayEvery;
    int m_quiet = 0;
    QList<Member> m_members;
    int m_next = 0;
    QElapsedTimer m_clock;
    QTimer* m_moveTimer;
    QTimer* m_awayTimer;
};
