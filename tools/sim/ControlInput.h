#pragma once
// Commands on standard input, one a line, for the end-to-end test and for trying things
// by hand: send <raw line>, drop, zm0080, staff N, quit.

#include <QByteArray>
#include <QObject>

class DispatchServer;
class QSocketNotifier;
class ServerRequests;
class StaffMovement;
class WireCodec;

class ControlInput : public QObject {
public:
    ControlInput(DispatchServer& server, StaffMovement& staff, ServerRequests& requests,
                 const WireCodec& codec, QObject* parent = nullptr);

    void run(const QString& command);

private:
    void readInput();

    DispatchServer& m_server;
    StaffMovement& m_staff;
    ServerRequests& m_requests;
    const WireCodec& m_codec;
    QSocketNotifier* m_notifier;
    QByteArray m_pending;
};
