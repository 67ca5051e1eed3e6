/*
 * Runs the simulator as a child process and talks to it in lines: commands go to its standard
 * input, and its standard output is gathered in m_lines, which the waiting functions search.
 * start() comes first, since it learns the ports from the ready line. Lines are only appended, so
 * an index from mark() stays good and, passed as from, makes a later wait skip older output.
 */
#include "SimProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>

QString SimExecutable()
{
    return QDir(qEnvironmentVariable("RIDEWATCH_BIN_DIR")).filePath(QStringLiteral("ridewatch-sim"));
}

SimProcess::~SimProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool SimProcess::start(const QStringList& options)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(SimExecutable(),
                    QStringList{QStringLiteral("--http-port"), QStringLiteral("0"),
                                QStringLiteral("--https-port"), QStringLiteral("0"),
                                QStringLiteral("--dispatch-port"), QStringLiteral("0")} + options);
    const QString ready = waitForPrefix(QStringLiteral("ready "), 20000);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^ready http=(\\d+) https=(\\d+) dispatch=(\\d+)$")).match(ready);
    // A timeout or an early exit gives an empty string, which fails the match too, and the ports
    // stay as they were.
    if (!match.hasMatch())
        return false;
    m_httpPort = match.captured(1).toInt();
    m_httpsPort = match.captured(2).toInt();
    m_dispatchPort = match.captured(3).toInt();
    return true;
}

void SimProcess::command(const QString& line)
{
    m_process.write((line + QLatin1Char('\n')).toUtf8());
    m_process.waitForBytesWritten(1000);
}

void SimProcess::collect()
{
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    // Only complete lines move on: from "a\nb" the "a" is stored and "b" waits for its newline.
    // This also keeps a multi-byte character from being decoded in halves.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_pending.left(end)));
        m_pending.remove(0, end + 1);
    }
}

qsizetype SimProcess::mark()
{
    collect();
    return m_lines.size();
}

QString SimProcess::waitForLine(const std::function<bool(const QString&)>& test, int timeoutMs, qsizetype from)
{
    QDeadlineTimer deadline(timeoutMs);
    qsizetype checked = from;
    for (;;) {
        collect();
        for (; checked < m_lines.size(); ++checked) {
            if (test(m_lines.at(checked)))
                return m_lines.at(checked);
        }
        // Tested after the scan, so lines already received are still found with a timeout of 0 or
        // an ended process.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return QString();
        m_process.waitForReadyRead(int(qMin<qint64>(100, deadline.remainingTime())));
    }
}

QString SimProcess::waitForPrefix(const QString& prefix, int timeoutMs, qsizetype from)
{
    return waitForLine([&](const QString& line) { return line.startsWith(prefix); }, timeoutMs, from);
}
