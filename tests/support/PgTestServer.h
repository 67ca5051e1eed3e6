#pragma once
// A throw-away PostgreSQL server for the tests of the history on a server: a cluster of its
// own in a temporary folder, listening on 127.0.0.1 at a free port, its superuser "postgres"
// reached over TCP with a password made for this run. The tests stop it and start it again
// on the same folder and port to see that nothing committed is lost.
//
// Run as root (as CI does), initdb and postgres run as nobody:nogroup, since they refuse root.
// A watchdog process outlives a test that crashes or is killed and stops its server then,
// so a server is never left running beside the next run.

#include <QString>
#include <QTemporaryDir>

#include <memory>

class PgTestServer {
public:
    PgTestServer();
    ~PgTestServer();  // stops the server at once and removes its folder
    PgTestServer(const PgTestServer&) = delete;
    PgTestServer& operator=(const PgTestServer&) = delete;

    // Before the first start: the server listens on every address of the test's own network
    // namespace too (never call it outside one), and lets logins from subnet (CIDR) in.
    void listenOnTestNetwork(const QString& subnet) { m_testNetwork = subnet; }
    // Before the first start: connections the server takes at once (50 unless set).
    void setMaxConnections(int n) { m_maxConnections = n; }
    // While it runs: the server's main process (its other processes are its children).
    qint64 postmasterPid() const;
    // The first call makes the cluster and picks the port; later calls start the same
    // cluster on the same port. False with why (and the end of the server's log) on failure.
    bool start(QString* why);
    // A fast shutdown: sessions are ended, everything committed is on disk.
    bool stop(QString* why);
    bool restart(QString* why);
    bool isRunning() const { return m_running; }

    int port() const { return m_port; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    QString superUser() const { return QStringLiteral("postgres"); }
    QString superPassword() const { return m_password; }
    // The temporary folder holding the cluster (data/), its socket and its log.
    QString directory() const;

    // A libpq key=value connection string to this server. An empty password means the
    // superuser's when user is the superuser, and no password otherwise. It holds the
    // password: never print it.
    QString connectionString(const QString& database = QStringLiteral("postgres"),
                             const QString& user = QStringLiteral("postgres"), const QString& password = {}) const;
    // CREATE DATABASE name as the superuser; name must match ^[a-z_][a-z0-9_]*$.
    bool createDatabase(const QString& name, QString* why);
    // The last lines of the server's log, for failure messages.
    QString logTail(int lines = 30) const;

private:
    bool makeCluster(QString* why);
    bool startOnPort(QString* why);
    void startWatchdog();
    void releaseWatchdog();
    // Runs a PostgreSQL program from the server's bin folder (as nobody when we are root);
    // false with its output in why when it fails.
    bool runTool(const QString& tool, const QStringList& arguments, int timeoutMs, QString* why) const;
    QString dataDirectory() const;
    QString logFile() const;

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_password;
    int m_port = 0;
    bool m_running = false;
    int m_watchdogPipe = -1;
    QString m_testNetwork;
    int m_maxConnections = 50;  // the write end: its closing without "done" wakes the watchdog
};
