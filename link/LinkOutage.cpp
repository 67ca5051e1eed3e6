// The outage of an accepted link: from its drop to the next accepting CONN answer, with the
// attempts in between, shown to the window as it goes; and the operator's reconnect-now.

#include "link/ServerLink.h"

#include "link/LinkWindowPort.h"

#include <QTimer>

void ServerLink::ReconnectNow()
{
    // An attempt in progress is left to finish: restarting it would only lose its progress.
    if (!m_outage.isDown() || m_outage.attempting)
        return;
    Timer_Socket->stop();
    ConnectToServer();
}

void ServerLink::outageBegins()
{
    // A reopened connection that is lost before the server answers is the same outage.
    if (m_outage.isDown())
        return;
    m_outage = LinkOutage{};
    m_outage.downSince = QDateTime::currentDateTime();
    Q_EMIT linkDropped(m_outage.downSince);
}

void ServerLink::outageAttemptStarts()
{
    if (!m_outage.isDown())
        return;
    ++m_outage.attempts;
    m_outage.attempting = true;
    showOutage();
}

void ServerLink::outageRetryPending()
{
    if (!m_outage.isDown())
        return;
    m_outage.attempting = false;
    m_outage.nextAttempt = QDeadlineTimer(Timer_Socket->remainingTime());
    showOutage();
}

void ServerLink::outageEnds(bool accepted)
{
    if (!m_outage.isDown())
        return;
    const LinkOutage ended = m_outage;
    m_outage = LinkOutage{};
    showOutage();
    if (accepted) {
        logLink(QStringLiteral("restored after %1 attempt(s), down since %2")
                    .arg(ended.attempts)
                    .arg(ended.downSince.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        Q_EMIT linkRestored(ended.downSince, ended.attempts);
    }
}

void ServerLink::showOutage()
{
    if (m_board.window)
        m_board.window->showLinkOutage(m_outage);
}
