#include "ControlInput.h"

#include "Console.h"
#include "DispatchServer.h"
#include "ServerRequests.h"
#include "StaffMovement.h"
#include "WireCodec.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <unistd.h>

ControlInput::ControlInput(DispatchServer& server, StaffMovement& staff, ServerRequests& requests,
                           const WireCodec& codec, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_staff(staff)
    , m_requests(requests)
    , m_codec(codec)
    , m_notifier(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this))
{
    // Started in the background of a terminal, reading would stop the whole simulator;
    // ignored, the read fails instead and commands are simply not taken.
    std::signal(SIGTTIN, SIG_IGN);
    connect(m_notifier, &QSocketNotifier::activated, this, &ControlInput::readInput);
}

void ControlInput::readInput()
{
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got <= 0) {
        // End of input (or a closed pipe): the simulator keeps running until a signal stops it.
        m_notifier->setEnabled(false);
        return;
    }
    m_pending.append(buffer, qsizetype(got));
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        run(QString::fromUtf8(line));
    }
}

void ControlInput::run(const QString& command)
{
    const QString word = command.section(QLatin1Char(' '), 0, 0);
    if (word == QLatin1String("send")) {
        // Everything after "send " as it was typed, on every client's link.
        m_server.sendRaw(m_codec.encode(command.mid(5) + QLatin1Char('\n')));
    } else if (word == QLatin1String("drop")) {
        m_server.dropAll();
    } else if (word == QLatin1String("zm0080")) {
        m_requests.sendCenterRequest();
    } else if (word == QLatin1String("staff")) {
        bool ok = false;
        const int count = command.section(QLatin1Char(' '), 1, 1).toInt(&ok);
        if (!ok || count < 0 || count > 9999) {
            ConsoleLine(QStringLiteral("error: staff needs a number from 0 to 9999"));
            return;
        }
        m_staff.setCount(count);
        ConsoleLine(QStringLiteral("staff %1").arg(count));
    } else if (word == QLatin1String("quit")) {
        QCoreApplication::quit();
    } else if (!command.trimmed().isEmpty()) {
        ConsoleLine(QStringLiteral("error: unknown command: %1").arg(word));
    }
}
