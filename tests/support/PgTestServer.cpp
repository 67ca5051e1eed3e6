#include "PgTestServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The unprivileged account initdb and postgres run as when the tests run as root.
constexpr const char* kServerUser = "nobody";
constexpr const char* kServerGroup = "nogroup";
// Tries at a free port: another process may take the port between our look and the bind.
constexpr int kPortTries = 5;

bool RunningAsRoot()
{
    return geteuid() == 0;
}

// The bin folder of the newest PostgreSQL installed the Debian way.
QString PostgresBinDirectory()
{
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QList<int> numbers;
    for (const QString& entry : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const int number = entry.toInt(&isNumber);
        if (isNumber && QFileInfo::exists(versions.filePath(entry + QStringLiteral("/bin/initdb"))))
            numbers << number;
    }
    if (numbers.isEmpty())
        return {};
    std::sort(numbers.begin(), numbers.end());
    return versions.filePath(QString::number(numbers.last()) + QStringLiteral("/bin"));
}

// A port on 127.0.0.1 that nothing listens on right now.
int FreeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// 32 characters from the system's random source.
QString RandomPassword()
{
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A value in libpq's key=value form: single quotes, with \ and ' escaped.
QString ConninfoValue(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

// Hands path to the server's account, keeping its mode.
bool GiveToServerUser(const QString& path, QString* why)
{
    const passwd* user = getpwnam(kServerUser);
    const group* grp = getgrnam(kServerGroup);
    if (!user || !grp) {
        *why = QStringLiteral("running as root, the server runs as %1:%2, but that account does not exist")
                   .arg(QLatin1String(kServerUser), QLatin1String(kServerGroup));
        return false;
    }
    if (chown(QFile::encodeName(path).constData(), user->pw_uid, grp->gr_gid) != 0) {
        *why = QStringLiteral("cannot hand %1 to %2: %3").arg(path, QLatin1String(kServerUser), qt_error_string(errno));
        return false;
    }
    return true;
}

// The server's account must reach the folder through every folder above it.
bool TraversableByOthers(const QString& folder, QString* why)
{
    for (QDir dir(folder);; ) {
        struct stat info {};
        if (stat(QFile::encodeName(dir.path()).constData(), &info) != 0 || !(info.st_mode & S_IXOTH)) {
            *why = QStringLiteral("running as root, the server runs as %1, which cannot enter %2 (it needs o+x)")
                       .arg(QLatin1String(kServerUser), dir.path());
            return false;
        }
        if (dir.isRoot())
            return true;
        dir.cdUp();
    }
}

}  // namespace

PgTestServer::PgTestServer() = default;

PgTestServer::~PgTestServer()
{
    if (m_running) {
        QString ignored;
        runTool(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), dataDirectory(), QStringLiteral("-m"), QStringLiteral("immediate"),
                 QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30"), QStringLiteral("stop")},
                40000, &ignored);
    }
    releaseWatchdog();
    // m_folder's destructor removes the cluster, the socket and the log.
}

QString PgTestServer::directory() const
{
    return m_folder ? m_folder->path() : QString();
}

QString PgTestServer::dataDirectory() const
{
    return directory() + QStringLiteral("/data");
}

QString PgTestServer::logFile() const
{
    return directory() + QStringLiteral("/server.log");
}

bool PgTestServer::start(QString* why)
{
    if (m_running)
        return true;
    if (!m_folder && !makeCluster(why))
        return false;
    return startOnPort(why);
}

bool PgTestServer::stop(QString* why)
{
    if (!m_running)
        return true;
    if (!runTool(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), dataDirectory(), QStringLiteral("-m"), QStringLiteral("fast"),
                  QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30"), QStringLiteral("stop")},
                 40000, why)) {
        *why += QStringLiteral("\nserver log:\n") + logTail();
        return false;
    }
    m_running = false;
    return true;
}

bool PgTestServer::restart(QString* why)
{
    return stop(why) && start(why);
}

bool PgTestServer::makeCluster(QString* why)
{
    if (PostgresBinDirectory().isEmpty()) {
        *why = QStringLiteral("no PostgreSQL server under /usr/lib/postgresql/<version>/bin (install postgresql)");
        return false;
    }
    const bool root = RunningAsRoot();
    if (root && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        *why = QStringLiteral("running as root, the server runs as %1 through setpriv, which is not installed")
                   .arg(QLatin1String(kServerUser));
        return false;
    }
    if (root && !TraversableByOthers(QDir::tempPath(), why))
        return false;

    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ridewatch-pg-XXXXXX"));
    if (!folder->isValid()) {
        *why = QStringLiteral("cannot make a temporary folder: %1").arg(folder->errorString());
        return false;
    }
    // The folder is written into postgresql.conf and names the socket: keep it plain, and
    // short enough for a socket path (108 bytes with ".s.PGSQL.<port>").
    static const QRegularExpression plainPath(QStringLiteral("^[A-Za-z0-9/._-]+$"));
    if (!plainPath.match(folder->path()).hasMatch() || folder->path().size() > 80) {
        *why = QStringLiteral("the temporary folder %1 is too long or holds characters a socket folder "
                              "setting cannot (set TMPDIR to a short plain path)")
                   .arg(folder->path());
        return false;
    }
    if (root && !GiveToServerUser(folder->path(), why))
        return false;
    m_folder = std::move(folder);
    m_password = RandomPassword();

    // initdb reads the superuser's password from a file; it goes as soon as initdb is done.
    const QString passwordFile = directory() + QStringLiteral("/superuser-password");
    {
        QFile file(passwordFile);
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
            || file.write(m_password.toLatin1() + '\n') < 0 || !file.flush()) {
            *why = QStringLiteral("cannot write %1: %2").arg(passwordFile, file.errorString());
            m_folder.reset();
            return false;
        }
    }
    if (root && !GiveToServerUser(passwordFile, why)) {
        m_folder.reset();
        return false;
    }
    const bool made = runTool(QStringLiteral("initdb"),
                              {QStringLiteral("-D"), dataDirectory(), QStringLiteral("-U"), superUser(),
                               QStringLiteral("--pwfile=") + passwordFile, QStringLiteral("--auth-local=trust"),
                               QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                               QStringLiteral("--locale=C"),
                               // initdb's own flush of the new files; the server itself keeps fsync on.
                               QStringLiteral("--no-sync")},
                              120000, why);
    QFile::remove(passwordFile);
    if (!made) {
        m_folder.reset();
        return false;
    }

    // Rewritten in place, not replaced: the files must stay the server account's.
    QFile hba(dataDirectory() + QStringLiteral("/pg_hba.conf"));
    QFile conf(dataDirectory() + QStringLiteral("/postgresql.conf"));
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate) || !conf.open(QIODevice::Append)) {
        *why = QStringLiteral("cannot write the server's settings: %1 %2").arg(hba.errorString(), conf.errorString());
        m_folder.reset();
        return false;
    }
    // The socket lives in the private folder, so trusting it trusts only this user (and root).
    hba.write("local all all trust\n"
              "host all all 127.0.0.1/32 scram-sha-256\n");
    if (!m_testNetwork.isEmpty())
        hba.write("host all all " + m_testNetwork.toLatin1() + " scram-sha-256\n");
    conf.write("\n# The test server's own settings.\n"
               "listen_addresses = '" + QByteArray(m_testNetwork.isEmpty() ? "127.0.0.1" : "*") + "'\n"
               "unix_socket_directories = '" + QFile::encodeName(directory()) + "'\n"
               "max_connections = " + QByteArray::number(m_maxConnections) + "\n"
               "logging_collector = off\n");
    if (!hba.flush() || !conf.flush()) {
        *why = QStringLiteral("cannot write the server's settings: %1 %2").arg(hba.errorString(), conf.errorString());
        m_folder.reset();
        return false;
    }
    // From here a test that dies would leave a running server behind: the watchdog ends it.
    startWatchdog();
    return true;
}

bool PgTestServer::startOnPort(QString* why)
{
    // A first start picks the port and looks again when someone else took it meanwhile; a
    // start again keeps its port, since the tests' connections name it.
    const bool keepPort = m_port != 0;
    for (int attempt = 1; attempt <= (keepPort ? 1 : kPortTries); ++attempt) {
        const int port = keepPort ? m_port : FreeLoopbackPort();
        if (port == 0) {
            *why = QStringLiteral("cannot find a free port on 127.0.0.1");
            return false;
        }
        const qint64 logStart = QFileInfo(logFile()).size();
        if (runTool(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), dataDirectory(), QStringLiteral("-l"), logFile(), QStringLiteral("-w"),
                     QStringLiteral("-t"), QStringLiteral("30"), QStringLiteral("-o"),
                     QStringLiteral("-p %1").arg(port), QStringLiteral("start")},
                    60000, why)) {
            m_port = port;
            m_running = true;
            return true;
        }
        QFile log(logFile());
        QByteArray thisStart;
        if (log.open(QIODevice::ReadOnly) && log.seek(logStart))
            thisStart = log.readAll();
        if (!thisStart.contains("could not bind") && !thisStart.contains("could not create any TCP/IP sockets"))
            break;
    }
    *why = QStringLiteral("the PostgreSQL test server did not start: %1\nserver log:\n%2").arg(*why, logTail());
    return false;
}

bool PgTestServer::runTool(const QString& tool, const QStringList& arguments, int timeoutMs, QString* why) const
{
    const QString path = PostgresBinDirectory() + QLatin1Char('/') + tool;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(directory());  // initdb and postgres need a folder they may enter
    // Nothing of the caller's libpq setup (PGHOST, PGDATA, PGPASSWORD, ...) reaches the tools.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& key : environment.keys())
        if (key.startsWith(QLatin1String("PG")))
            environment.remove(key);
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    if (RunningAsRoot()) {
        process.start(QStringLiteral("setpriv"),
                      QStringList{QStringLiteral("--reuid=") + QLatin1String(kServerUser),
                                  QStringLiteral("--regid=") + QLatin1String(kServerGroup),
                                  QStringLiteral("--clear-groups"), QStringLiteral("--"), path}
                          + arguments);
    } else {
        process.start(path, arguments);
    }
    if (!process.waitForStarted()) {
        *why = QStringLiteral("cannot run %1: %2").arg(tool, process.errorString());
        return false;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        *why = QStringLiteral("%1 did not finish within %2 s").arg(tool).arg(timeoutMs / 1000);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *why = QStringLiteral("%1 failed (exit code %2): %3")
                   .arg(tool)
                   .arg(process.exitCode())
                   .arg(QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

void PgTestServer::startWatchdog()
{
    // A detached shell waits on one end of a socket pair whose other end only this process
    // holds. Told "done", it leaves; woken by the end closing alone (this process died, however
    // it died), it stops the server at once and removes the folder. It is double-forked into a
    // session of its own so that what kills the test's process tree does not reach it.
    QList<QByteArray> arguments{
        "/bin/sh", "-c",
        "if read -r word && [ \"$word\" = done ]; then exit 0; fi\n"
        "folder=$1; shift\n"
        "\"$@\" >/dev/null 2>&1\n"
        "rm -rf -- \"$folder\"\n",
        "ridewatch-pg-watchdog", QFile::encodeName(directory())};
    if (RunningAsRoot())
        arguments << "setpriv" << QByteArray("--reuid=") + kServerUser << QByteArray("--regid=") + kServerGroup
                  << "--clear-groups" << "--";
    arguments << QFile::encodeName(PostgresBinDirectory() + QStringLiteral("/pg_ctl")) << "-D"
              << QFile::encodeName(dataDirectory()) << "-m" << "immediate" << "-w" << "stop";
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;  // no watchdog: the destructor is then the only clean-up
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls until exec: the parent has threads.
        setsid();
        if (fork() != 0)
            _exit(0);
        dup2(ends[1], STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        execv("/bin/sh", argv.data());
        _exit(127);
    }
    close(ends[1]);
    if (devNull >= 0)
        close(devNull);
    if (child < 0) {
        close(ends[0]);
        return;
    }
    waitpid(child, nullptr, 0);
    m_watchdogPipe = ends[0];
}

void PgTestServer::releaseWatchdog()
{
    if (m_watchdogPipe < 0)
        return;
    send(m_watchdogPipe, "done\n", 5, MSG_NOSIGNAL);
    close(m_watchdogPipe);
    m_watchdogPipe = -1;
}

QString PgTestServer::connectionString(const QString& database, const QString& user, const QString& password) const
{
    const QString secret = password.isEmpty() && user == superUser() ? m_password : password;
    QString text = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
                       .arg(ConninfoValue(host()), ConninfoValue(QString::number(m_port)), ConninfoValue(database),
                            ConninfoValue(user));
    if (!secret.isEmpty())
        text += QStringLiteral(" password=") + ConninfoValue(secret);
    return text;
}

bool PgTestServer::createDatabase(const QString& name, QString* why)
{
    // PostgreSQL cuts names past 63 bytes without a word: refuse them rather than make another.
    static const QRegularExpression validName(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    if (!validName.match(name).hasMatch() || name.size() > 63) {
        *why = QStringLiteral("\"%1\" is not a database name the test server makes ([a-z_][a-z0-9_]*, at most 63)")
                   .arg(name);
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        *why = QStringLiteral("Qt's PostgreSQL driver QPSQL is not available (install libqt6sql6-psql)");
        return false;
    }
    static int connections = 0;
    const QString connection = QStringLiteral("pg-test-server-create-%1").arg(++connections);
    bool made = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(host());
        db.setPort(m_port);
        db.setUserName(superUser());
        db.setPassword(m_password);
        db.setDatabaseName(QStringLiteral("postgres"));
        if (!db.open()) {
            *why = QStringLiteral("cannot connect to the test server as %1: %2").arg(superUser(), db.lastError().text());
        } else {
            QSqlQuery query(db);
            made = query.exec(QStringLiteral("CREATE DATABASE ")
                              + db.driver()->escapeIdentifier(name, QSqlDriver::TableName));
            if (!made)
                *why = QStringLiteral("CREATE DATABASE %1 failed: %2").arg(name, query.lastError().text());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return made;
}

QString PgTestServer::logTail(int lines) const
{
    QFile log(logFile());
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("(no server log)");
    // The end is enough: a log that grew large holds its story in its last lines.
    const qint64 window = 64 * 1024;
    if (log.size() > window)
        log.seek(log.size() - window);
    const QStringList all = QString::fromLocal8Bit(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return all.mid(qMax<qsizetype>(0, all.size() - lines)).join(QLatin1Char('\n'));
}

qint64 PgTestServer::postmasterPid() const
{
    QFile pid(dataDirectory() + QStringLiteral("/postmaster.pid"));
    if (!pid.open(QIODevice::ReadOnly))
        return 0;
    return pid.readLine().trimmed().toLongLong();
}
