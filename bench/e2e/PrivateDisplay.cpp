/*
 * Runs an Xvfb process for as long as the object lives. start() launches it and waits for the
 * display number on its standard output, from which name() gets its value; the destructor ends the
 * process.
 */
#include "PrivateDisplay.h"

#include "Waiting.h"

#include <QStandardPaths>

PrivateDisplay::~PrivateDisplay()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    // Asked to end first, and killed only if it is still there after 10 seconds.
    m_server.terminate();
    if (!m_server.waitForFinished(10000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

bool PrivateDisplay::start(QString* error)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        *error = QStringLiteral("Xvfb is not installed (package xvfb)");
        return false;
    }
    // -displayfd: the server picks a free display number and writes it to standard output
    // once it accepts connections.
    m_server.setProgram(xvfb);
    m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.setStandardErrorFile(QProcess::nullDevice());
    m_server.start();
    QByteArray out;
    const bool ready = m_server.waitForStarted(10000) && WaitUntil(
        [&] {
            out += m_server.readAllStandardOutput();
            // An early exit ends the wait as well, so a server that fails at once does not cost
            // the full 30 seconds.
            return out.contains('\n') || m_server.state() == QProcess::NotRunning;
        },
        30000, 50);
    bool ok = false;
    // Output of "5" and a line break gives 5 and the name ":5"; empty output from a server that
    // died fails the conversion.
    const int number = out.trimmed().toInt(&ok);
    if (!ready || !ok) {
        *error = QStringLiteral("Xvfb did not start");
        return false;
    }
    m_name = QStringLiteral(":%1").arg(number);
    return true;
}
