#pragma once
// The processes under measurement: ridewatch-sim as the web service (login answer, map
// page) and, per level, a fresh monitor in a temporary program folder, logged in and
// connected to the benchmark's dispatch server.

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Where a monitor draws: on the offscreen platform (nothing reaches a screen) or on the
// benchmark's X server, with the given render_backend setting.
struct DrawingPath {
    QString platform;  // "offscreen" or "xvfb"
    QString backend;   // render_backend in ridewatch.conf: "auto", "opengl" or "software"
    QString name() const { return platform + QLatin1Char(':') + backend; }
};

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
    // The X server for the "xvfb" paths (DISPLAY value and process id).
    void setDisplay(const QString& display, qint64 serverPid);
    // A new monitor drawing on `path`, its map centred on the KATEC point `centre`, connecting
    // to dispatchPort; true once its map page has run its scripts.
    bool startMonitor(quint16 dispatchPort, const DrawingPath& path, QPoint centre, QString* error);
    void stopMonitor();
    qint64 monitorPid() const;
    // The running monitor's X server; 0 on the offscreen platform.
    qint64 xServerPid() const { return m_onDisplay ? m_displayPid : 0; }
    // How the running monitor draws the map view, by its start-up line: "software" or "opengl".
    QString drawnBy() const { return m_drawnBy; }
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
    QString m_display;
    qint64 m_displayPid = 0;
    bool m_onDisplay = false;
    QString m_drawnBy;
};
