#pragma once
// The requests the dispatch server makes of the monitor's map on its own: customer markers
// (ZM0085), map-centre requests (ZM0080) and centre-on-staff requests (ZM0084), each on its
// own interval.

#include <QObject>
#include <QRandomGenerator>

class DispatchServer;
class StaffMovement;
class QTimer;

class ServerRequests : public QObject {
public:
    ServerRequests(DispatchServer& server, StaffMovement& staff, QRandomGenerator& random,
                   qint64 storeX, qint64 storeY, QObject* parent = nullptr);

    // Intervals in seconds; 0 sends none of that kind.
    void start(double markerEvery, double centerEvery, double focusEvery);

    void sendMarker();
    void sendCenterRequest();
    void sendFocus();

private:
    void every(double seconds, void (ServerRequests::*send)());

    DispatchServer& m_server;
    StaffMovement& m_staff;
    QRandomGenerator& m_random;
    qint64 m_storeX;
    qint64 m_storeY;
    int m_focusCount = 0;
};
