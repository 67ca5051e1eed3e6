#pragma once
// The dispatch server as a hostile peer, for soak runs: every accepted client is put through
// a cycle of abuse, one act every few seconds — a flood of staff lines as fast as the kernel
// takes them, thousands of customer markers whose texts are 64 KB of quotation marks, a line
// without end of many megabytes, tens of thousands of staff members never seen before
// joining at once, random bytes, a drop in the middle of a line (an accepted client
// reconnects). After a given time the server turns to refusals:
// each client is refused, flooded and dropped, round after round. Bulk bytes go straight to
// the kernel, so the server's own memory stays flat and flow control holds it back.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>

class DispatchServer;
class QTcpSocket;
class QTimer;

class HostileMode : public QObject {
    Q_OBJECT
public:
    // refuseAfterSeconds 0: never turn to refusals.
    HostileMode(DispatchServer& dispatch, QRandomGenerator& random, double actEverySeconds, double refuseAfterSeconds,
                QObject* parent = nullptr);

    // A client that sent CONN and got its answer.
    void clientOpened(QTcpSocket* client, bool accepted);

private:
    enum class Act { Flood, GiantTexts, Overlong, Crowd, Noise, DropMidLine, Count };

    struct Target {
        QPointer<QTcpSocket> socket;
        QByteArray bulk;       // bytes still to push to the kernel for the current act
        qsizetype offset = 0;
        int repeats = 0;       // times the bulk goes again once pushed
        qint64 pushed = 0;
        QElapsedTimer floodClock;
        bool flooding = false;
    };

    void nextAct();
    void startAct(Target& target, Act act);
    void push();
    bool pushTo(Target& target);
    void refusalRound(QTcpSocket* client);
    QByteArray staffLines(int count);
    // count staff members never reported before, each joining with a position.
    QByteArray newcomerLines(int count);

    DispatchServer& m_dispatch;
    QRandomGenerator& m_random;
    double m_refuseAfterSeconds;
    QElapsedTimer m_clock;
    QTimer* m_actTimer;
    QTimer* m_pushTimer;
    QHash<QTcpSocket*, Target> m_targets;
    int m_nextAct = 0;
    qint64 m_newcomers = 0;   // phones handed out to newcomers so far
    bool m_refusing = false;
};
