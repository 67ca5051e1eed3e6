#pragma once
// A loopback port that the system handed out and that stays this test's: the socket is bound
// but does not listen, so a connection to it is refused at once and no one else can take the
// port. listenWith() later makes it a listening socket for a QTcpServer, on the same port.

#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class ClosedPort {
public:
    ClosedPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~ClosedPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    // 0 when no port could be had.
    quint16 port() const { return m_port; }

    // Starts listening; server owns the socket from then on.
    bool listenWith(QTcpServer& server)
    {
        if (m_fd < 0 || ::listen(m_fd, SOMAXCONN) != 0 || !server.setSocketDescriptor(m_fd))
            return false;
        m_fd = -1;
        return true;
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};
