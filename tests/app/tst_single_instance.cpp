// One copy of the monitor per user session: real copies of the ridewatch executable started
// side by side in a program folder of the test's own, with a runtime folder of its own so the
// lock is this test's alone; and the lock's file placement and refusal of planted links.

#include "platform/InstanceLock.h"
#include "tests/common/ClosedPort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// True when process pid holds an flock on the file at path, as the kernel reports it.
bool holdsFlock(qint64 pid, const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF": pid, then device:inode.
    const QByteArray inode = ':' + QByteArray::number(quint64(st.st_ino));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 6 && f.at(1) == "FLOCK" && f.at(4) == QByteArray::number(pid) && f.at(5).endsWith(inode))
            return true;
    }
    return false;
}

class EnvOverride {
public:
    EnvOverride(const char* name, const QByteArray* value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvOverride()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void secondCopyEndsAtOnceAndLeavesTheFirst();
    void killedCopyLeavesTheLockFree();
    void lockFileLocation_data();
    void lockFileLocation();
    void plantedLinkIsNotFollowed_data();
    void plantedLinkIsNotFollowed();

private:
    // Starts the monitor from the program folder; platform is the Qt platform it gets.
    void startCopy(QProcess& p, const QString& platform = QStringLiteral("offscreen"));
    QString lockPath() const { return m_runtime.filePath(QStringLiteral("ridewatch.lock")); }

    QTemporaryDir m_program;
    QTemporaryDir m_runtime;
    ClosedPort m_web;  // nothing listens: the update check and the login fail at once there
};

void TestSingleInstance::initTestCase()
{
    QVERIFY(m_program.isValid());
    QVERIFY(m_runtime.isValid());
    const QString exe = qEnvironmentVariable("RIDEWATCH_BIN_DIR") + QStringLiteral("/ridewatch");
    QVERIFY2(QFile::exists(exe), "the ridewatch executable must be built");
    QVERIFY(QFile::copy(exe, m_program.filePath(QStringLiteral("ridewatch"))));

    // Web service ports where nothing listens: the copy finds no update and sits at the login.
    const int port = m_web.port();
    QVERIFY(port != 0);
    QFile conf(m_program.filePath(QStringLiteral("ridewatch.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(QStringLiteral("[settings]\nweb_host=127.0.0.1\nweb_http_port=%1\nweb_https_port=%1\n")
                   .arg(port)
                   .toUtf8());
}

void TestSingleInstance::startCopy(QProcess& p, const QString& platform)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_program.path());
    p.start(m_program.filePath(QStringLiteral("ridewatch")), {});
    QVERIFY2(p.waitForStarted(10000), qPrintable(p.errorString()));
}

void TestSingleInstance::secondCopyEndsAtOnceAndLeavesTheFirst()
{
    QProcess first;
    startCopy(first);
    QTRY_VERIFY_WITH_TIMEOUT(holdsFlock(first.processId(), lockPath()), 15000);

    // A platform that does not exist: a copy that went on to make a window would abort.
    QProcess second;
    startCopy(second, QStringLiteral("no-such-platform"));
    QVERIFY2(second.waitForFinished(15000), "the second copy did not end");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardOutput(), QByteArray());
    QCOMPARE(second.readAllStandardError(), QByteArray());

    // The first copy goes on, still holding the lock; had the second copy ended it, it would
    // be gone by now or within a moment.
    QVERIFY(!first.waitForFinished(300));
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(holdsFlock(first.processId(), lockPath()));
    first.kill();
    QVERIFY(first.waitForFinished(10000));
}

void TestSingleInstance::killedCopyLeavesTheLockFree()
{
    QProcess first;
    startCopy(first);
    QTRY_VERIFY_WITH_TIMEOUT(holdsFlock(first.processId(), lockPath()), 15000);
    first.kill();  // SIGKILL: no chance to clean up
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);

    QProcess next;
    startCopy(next);
    QTRY_VERIFY_WITH_TIMEOUT(holdsFlock(next.processId(), lockPath()), 15000);
    QVERIFY(!next.waitForFinished(300));
    QCOMPARE(next.state(), QProcess::Running);
    next.kill();
    QVERIFY(next.waitForFinished(10000));
}

void TestSingleInstance::lockFileLocation_data()
{
    QTest::addColumn<QString>("runtime");  // "folder", "unset", "empty", "missing folder"
    QTest::addColumn<bool>("inRuntime");
    QTest::newRow("runtime folder") << "folder" << true;
    QTest::newRow("unset") << "unset" << false;
    QTest::newRow("empty") << "empty" << false;
    QTest::newRow("missing folder") << "missing folder" << false;
}

void TestSingleInstance::lockFileLocation()
{
    QFETCH(QString, runtime);
    QFETCH(bool, inRuntime);
    QTemporaryDir runtimeDir;
    QTemporaryDir stateDir;
    const QByteArray state = QFile::encodeName(stateDir.path());
    EnvOverride stateHome("XDG_STATE_HOME", &state);
    QByteArray value;
    if (runtime == QLatin1String("folder"))
        value = QFile::encodeName(runtimeDir.path());
    else if (runtime == QLatin1String("missing folder"))
        value = QFile::encodeName(runtimeDir.filePath(QStringLiteral("gone")));
    EnvOverride xdg("XDG_RUNTIME_DIR", runtime == QLatin1String("unset") ? nullptr : &value);

    const QString expected = inRuntime
        ? QDir(runtimeDir.path()).filePath(QStringLiteral("rw-test.lock"))
        : QDir(stateDir.path()).filePath(QStringLiteral("rw-test/rw-test.lock"));
    {
        InstanceLock lock(QStringLiteral("rw-test"));
        QCOMPARE(lock.path(), expected);
        QVERIFY(lock.tryAcquire());
        QVERIFY(lock.tryAcquire());  // asking again while holding it
        const QFileDevice::Permissions perms = QFile::permissions(expected);
        QVERIFY(!(perms & (QFileDevice::WriteGroup | QFileDevice::WriteOther)));

        // A second holder is refused even within one process: the lock is the file's.
        InstanceLock other(QStringLiteral("rw-test"));
        QVERIFY(!other.tryAcquire());
    }
    InstanceLock after(QStringLiteral("rw-test"));
    QVERIFY(after.tryAcquire());
}

void TestSingleInstance::plantedLinkIsNotFollowed_data()
{
    QTest::addColumn<bool>("inRuntime");
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("runtime folder, dangling link") << true << false;
    QTest::newRow("runtime folder, link to a file") << true << true;
    QTest::newRow("state folder, dangling link") << false << false;
    QTest::newRow("state folder, link to a file") << false << true;
}

void TestSingleInstance::plantedLinkIsNotFollowed()
{
    QFETCH(bool, inRuntime);
    QFETCH(bool, targetExists);
    QTemporaryDir runtimeDir;
    QTemporaryDir stateDir;
    QTemporaryDir elsewhere;
    const QByteArray state = QFile::encodeName(stateDir.path());
    const QByteArray run = QFile::encodeName(runtimeDir.path());
    EnvOverride stateHome("XDG_STATE_HOME", &state);
    EnvOverride xdg("XDG_RUNTIME_DIR", inRuntime ? &run : nullptr);

    // The file someone wants the monitor to create or lock in their place.
    const QString target = elsewhere.filePath(QStringLiteral("victim"));
    if (targetExists) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    InstanceLock lock(QStringLiteral("rw-test"));
    QVERIFY(QFile::link(target, lock.path()));

    QVERIFY(!lock.tryAcquire());
    QVERIFY(QFileInfo(lock.path()).isSymLink());
    if (targetExists) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep"));
        QVERIFY(::flock(f.handle(), LOCK_EX | LOCK_NB) == 0);
    } else {
        QVERIFY(!QFile::exists(target));
    }
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
