#pragma once
// A ridewatch-sim started for a test on free loopback ports: its output lines are collected
// so the test can wait for one, and commands go to its standard input.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

class SimProcess {
public:
    ~SimProcess();

    // Starts the simulator with free ports and the given options; false when it does not
    // print its ready line within a few seconds.
    bool start(const QStringList& options);

    int httpPort() const { return m_httpPort; }
    int httpsPort() const { return m_httpsPort; }
    int dispatchPort() const { return m_dispatchPort; }

    void command(const QString& line);
    // Waits until an output line (collected since start) satisfies the test; returns it, or
    // an empty text after the time-out.
    // from: the first line to look at (see mark()).
    QString waitForLine(const std::function<bool(const QString&)>& test, int timeoutMs = 5000, qsizetype from = 0);
    QString waitForPrefix(const QString& prefix, int timeoutMs = 5000, qsizetype from = 0);
    // The number of lines seen so far: wait from here for a line that comes after now.
    qsizetype mark();
    QStringList lines() const { return m_lines; }
    QProcess& process() { return m_process; }

private:
    void collect();

    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
    int m_httpPort = 0;
    int m_httpsPort = 0;
    int m_dispatchPort = 0;
};

// The path of the simulator executable that the build put beside the others.
QString SimExecutable();
