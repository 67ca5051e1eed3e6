/*
 * Starts, configures, queries and ends the benchmark's processes. startWebService() has to come
 * first, because its ports and certificate path go into each monitor's configuration; setDisplay()
 * must precede a monitor on the "xvfb" platform. startMonitor() replaces the previous monitor with
 * one in a new temporary folder and returns true once the map page is ready. count() talks to the
 * monitor through its standard input and searches m_monitorOutput, which a signal handler fills,
 * for the answer.
 */
#include "MonitorSession.h"

#include "Waiting.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>

namespace {

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as a failure too.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int FreePort()
{
    // The system picks the port for the probe, whose destructor releases it again for the process
    // that is to listen there.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// Members are initialised in the order of their declaration, so m_binDir is already set when
// m_mapDir falls back to the map-page folder inside it.
MonitorSession::MonitorSession(const QString& benchDir, const QString& pageQuery, const QString& mapDir)
    : m_binDir(QDir(benchDir).absoluteFilePath(QStringLiteral("../bin"))),
      m_hostExe(QDir(benchDir).absoluteFilePath(QStringLiteral("e2e-monitor/ridewatch-bench-monitor"))),
      m_pageQuery(pageQuery),
      m_mapDir(mapDir.isEmpty() ? m_binDir + QStringLiteral("/map-page") : QDir(mapDir).absolutePath())
{
}

MonitorSession::~MonitorSession()
{
    // The monitor goes first, while the web service it was pointed at still runs. The service is
    // then asked to quit and killed if it has not ended within 5 seconds.
    stopMonitor();
    if (m_sim.state() != QProcess::NotRunning) {
        m_sim.write("quit\n");
        if (!m_sim.waitForFinished(5000))
            m_sim.kill();
    }
}

bool MonitorSession::startWebService()
{
    if (!m_work.isValid())
        return false;
    // Both ports are needed before the launch: the HTTP port is part of the map address passed as
    // an argument, and startMonitor() writes both into the configuration.
    m_httpPort = FreePort();
    m_httpsPort = FreePort();
    QString mapUrl = QStringLiteral("http://127.0.0.1:%1/map/index.html").arg(m_httpPort);
    if (!m_pageQuery.isEmpty())
        mapUrl += QLatin1Char('?') + m_pageQuery;
    m_sim.setProgram(m_binDir + QStringLiteral("/ridewatch-sim"));
    m_sim.setArguments({QStringLiteral("--http-port"), QString::number(m_httpPort), QStringLiteral("--https-port"),
                        QString::number(m_httpsPort), QStringLiteral("--dispatch-port"), QStringLiteral("0"),
                        QStringLiteral("--staff"), QStringLiteral("0"), QStringLiteral("--no-random-requests"),
                        QStringLiteral("--ca-out"), m_work.filePath(QStringLiteral("ca.pem")), QStringLiteral("--map-dir"),
                        m_mapDir, QStringLiteral("--map-url"), mapUrl});
    // With the channels merged, the "ready " text is found whichever stream it is written to.
    m_sim.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_sim, &QProcess::readyRead, [this] { m_simOutput += m_sim.readAll(); });
    m_sim.start();
    // A started process may not be serving yet, so success also needs the "ready " text.
    return m_sim.waitForStarted(10000) && WaitUntil([&] { return m_simOutput.contains("ready "); }, 30000);
}

void MonitorSession::setDisplay(const QString& display, qint64 serverPid)
{
    m_display = display;
    m_displayPid = serverPid;
}

bool MonitorSession::startMonitor(quint16 dispatchPort, const DrawingPath& path, QPoint centre, QString* error)
{
    // The old monitor must be gone before m_programDir is replaced below, since that deletes the
    // folder it works in.
    stopMonitor();
    m_onDisplay = path.platform == QLatin1String("xvfb");
    if (m_onDisplay && m_display.isEmpty()) {
        *error = QStringLiteral("no X server");
        return false;
    }
    m_programDir = std::make_unique<QTemporaryDir>();
    const QString dir = m_programDir->path();
    const QByteArray conf = QStringLiteral("[settings]\nweb_host=127.0.0.1\nweb_http_port=%1\nweb_https_port=%2\n"
                                           "ca_file=%3\ndispatch_port=%4\nrender_backend=%5\n")
                                .arg(m_httpPort)
                                .arg(m_httpsPort)
                                .arg(m_work.filePath(QStringLiteral("ca.pem")))
                                .arg(dispatchPort)
                                .arg(path.backend)
                                .toUtf8();
    // Each marker occurs twice, so the minimum and maximum are the same point: for a centre of
    // 314950, 544100 both MINX and MAXX become 314950.
    const QByteArray ini = QStringLiteral("[MAP]\r\nMINX=%1\r\nMINY=%2\r\nMAXX=%1\r\nMAXY=%2\r\n")
                               .arg(centre.x())
                               .arg(centre.y())
                               .toUtf8();
    // The files and the runtime folder must exist before the process starts, because it is handed
    // this folder as its program folder.
    if (!WriteFile(dir + QStringLiteral("/ridewatch.conf"), conf) || !WriteFile(dir + QStringLiteral("/ridewatch.ini"), ini)
        || !QDir().mkpath(dir + QStringLiteral("/runtime"))) {
        *error = QStringLiteral("cannot write the program folder");
        return false;
    }
    m_monitor = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (m_onDisplay) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Offscreen reaches for OpenGL on a display it finds; the figures stay those of a
        // machine without one.
        env.remove(QStringLiteral("DISPLAY"));
    }
    // Gives each monitor a runtime folder of its own, which goes away with the program folder.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/runtime"));
    m_monitor->setProcessEnvironment(env);
    m_monitor->setWorkingDirectory(dir);
    // Standard output is kept for the answers that count() looks for, while standard error goes to
    // a file that is read once after start-up.
    m_monitor->setProcessChannelMode(QProcess::SeparateChannels);
    m_monitor->setStandardErrorFile(dir + QStringLiteral("/monitor.err"));
    QObject::connect(m_monitor.get(), &QProcess::readyReadStandardOutput,
                     [this] { m_monitorOutput += m_monitor->readAllStandardOutput(); });
    m_monitorOutput.clear();
    // The order of the arguments is the one the host's main() expects: folder, ID, password.
    m_monitor->start(m_hostExe, {dir, QStringLiteral("demo"), QStringLiteral("demo1234")});
    if (!m_monitor->waitForStarted(10000)) {
        *error = QStringLiteral("cannot start %1").arg(m_hostExe);
        return false;
    }
    // The host creates its command reader only after program.start() has returned, so a count line
    // sent earlier waits in the pipe. A single count() may take up to 20 seconds before it gives
    // up and is tried again.
    const bool ready = WaitUntil([&] { return count().pageReady; }, 60000, 500);
    QFile err(dir + QStringLiteral("/monitor.err"));
    err.open(QIODevice::ReadOnly);
    // Needed in both cases: its last 2000 bytes explain a failure, and on success it tells how the
    // map is drawn.
    const QByteArray errText = err.readAll();
    if (!ready) {
        *error = QStringLiteral("the monitor's map page did not load: ") + QString::fromUtf8(errText.right(2000));
        return false;
    }
    // Without the software line in the text, the monitor is reported as "opengl".
    m_drawnBy = errText.contains("drawn by Qt Quick's software renderer") ? QStringLiteral("software")
                                                                          : QStringLiteral("opengl");
    return true;
}

void MonitorSession::stopMonitor()
{
    if (!m_monitor)
        return;
    m_monitor->terminate();
    // A monitor that ignores the request to end for 10 seconds is killed, so that the next level
    // does not share the machine with it.
    if (!m_monitor->waitForFinished(10000)) {
        m_monitor->kill();
        m_monitor->waitForFinished(5000);
    }
    m_monitor.reset();
    // The browser's helpers end when the browser process is gone.
    Pause(500);
    // Removed last, after the monitor and its helpers have had time to let go of the files in it.
    m_programDir.reset();
}

qint64 MonitorSession::monitorPid() const
{
    return m_monitor ? m_monitor->processId() : 0;
}

PageCount MonitorSession::count()
{
    PageCount result;
    // Without a running monitor the defaults are returned: page not ready and -1 markers.
    if (!m_monitor || m_monitor->state() != QProcess::Running)
        return result;
    // Marks the end of the output so far, so that an answer received before this call is not read
    // again.
    const qsizetype from = m_monitorOutput.size();
    m_monitor->write("count\n");
    QByteArray line;
    WaitUntil(
        [&] {
            const qsizetype at = m_monitorOutput.indexOf("count ", from);
            const qsizetype end = at < 0 ? -1 : m_monitorOutput.indexOf('\n', at);
            // The answer can arrive in pieces; it is taken only once its line break is there.
            if (end < 0)
                return false;
            line = m_monitorOutput.mid(at, end - at);
            return true;
        },
        20000);
    // "count page=1 list=100명 markers=100" gives true, "100명" and 100. The list may be empty and
    // the markers may be -1, as they are before the page is ready.
    static const QRegularExpression fields(QStringLiteral("page=(\\d) list=(\\S*) markers=(-?\\d+)"));
    const QRegularExpressionMatch m = fields.match(QString::fromUtf8(line));
    // After a timeout the line is empty and does not match, so the caller gets the defaults.
    if (m.hasMatch()) {
        result.pageReady = m.captured(1) == QLatin1String("1");
        result.list = m.captured(2);
        result.markers = m.captured(3).toInt();
    }
    return result;
}
