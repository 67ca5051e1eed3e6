#pragma once
// The processes under measurement: ridewatch-sim as the web service (login answer, map
// page) and, per level, a fresh monitor in a temporary program folder, logged in and
// connected to the benchmark's dispatch server.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

struct PageCount {
    bool pageReady = false;
    QString list;      // the staff count box, e.g. "10000명"
    int markers = -1;  // staff markers on the page
};

class MonitorSession {
public:
    // benchDir: the folder of the benchmark executable (the build's bench folder).
    // mapDir: the map page folder to serve; empty for the reference page beside the program.
    MonitorSession(const QString& benchDir, const QString& pageQuery, const QString& mapDir);
    ~MonitorSession();

    bool startWebService();
    // A new monitor connecting to dispatchPort; true once its map page has run its scripts.
    bool startMonitor(quint16 dispatchPort, QString* error);
    void stopMonitor();
    qint64 monitorPid() const;
    PageCount count();

private:
    QString m_binDir;
    QString m_hostExe;
    QString m_pageQuery;
    QString m_mapDir;
    QTemporaryDir m_work;
    QProcess m_sim;
    QByteArray m_simOutput;
    int m_httpPort = 0;
    int m_httpsPort = 0;
    std::unique_ptr<QTemporaryDir> m_programDir;
    std::unique_ptr<QProcess> m_monitor;
    QByteArray m_monitorOutput;
};
