// The single-instance lock without XDG_RUNTIME_DIR: it lives in a private per-user folder in
// the temporary folder, which must be a real folder of this user; anything else there makes
// the lock fail (reported, not mistaken for another running copy).

#include "platform/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TestInstanceLockFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
        QDir(folder()).removeRecursively();
        QFile::remove(folder());
    }
    void cleanupTestCase() { qunsetenv("TMPDIR"); }
    void folderStates_data();
    void folderStates();
    void unusableLockEndsTheMonitorWithStatusOne();

private:
    QString folder() const { return QDir(m_temp.path()).filePath(QStringLiteral("rw-test-%1").arg(::getuid())); }
    QTemporaryDir m_temp;
    QTemporaryDir m_elsewhere;
};

void TestInstanceLockFolder::folderStates_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("outcome");
    QTest::newRow("missing") << "missing" << int(InstanceLock::Outcome::Acquired);
    QTest::newRow("open to all") << "mode 0777" << int(InstanceLock::Outcome::Acquired);
    QTest::newRow("a link to a folder") << "link" << int(InstanceLock::Outcome::Failed);
    QTest::newRow("a file") << "file" << int(InstanceLock::Outcome::Failed);
    QTest::newRow("another user's") << "foreign" << int(InstanceLock::Outcome::Failed);
}

void TestInstanceLockFolder::folderStates()
{
    QFETCH(QString, state);
    QFETCH(int, outcome);
    const QByteArray path = QFile::encodeName(folder());
    if (state == QLatin1String("mode 0777")) {
        QVERIFY(::mkdir(path.constData(), 0700) == 0);
        QVERIFY(::chmod(path.constData(), 0777) == 0);
    } else if (state == QLatin1String("link")) {
        QVERIFY(QFile::link(m_elsewhere.path(), folder()));
    } else if (state == QLatin1String("file")) {
        QFile f(folder());
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (state == QLatin1String("foreign")) {
        if (::getuid() != 0)
            QSKIP("only root can give a folder to another user");
        QVERIFY(::mkdir(path.constData(), 0700) == 0);
        QVERIFY(::chown(path.constData(), 65534, 65534) == 0);
    }

    InstanceLock lock(QStringLiteral("rw-test"));
    QCOMPARE(lock.path(), QDir(folder()).filePath(QStringLiteral("rw-test.lock")));
    QCOMPARE(int(lock.acquire()), outcome);
    if (outcome == int(InstanceLock::Outcome::Acquired)) {
        struct stat st {};
        QVERIFY(::lstat(path.constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QVERIFY(lock.failure().isEmpty());
        InstanceLock other(QStringLiteral("rw-test"));
        QCOMPARE(other.acquire(), InstanceLock::Outcome::HeldElsewhere);
    } else {
        QVERIFY(!lock.failure().isEmpty());
        QVERIFY(QDir(m_elsewhere.path()).isEmpty());  // nothing made through a link
    }
}

void TestInstanceLockFolder::unusableLockEndsTheMonitorWithStatusOne()
{
    // The real program: a file where its private folder belongs.
    const QString tmp = m_temp.filePath(QStringLiteral("program-tmp"));
    QVERIFY(QDir().mkpath(tmp));
    QFile blocker(QDir(tmp).filePath(QStringLiteral("ridewatch-%1").arg(::getuid())));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QProcess monitor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    monitor.setProcessEnvironment(env);
    monitor.start(qEnvironmentVariable("RIDEWATCH_BIN_DIR") + QStringLiteral("/ridewatch"), {});
    QVERIFY(monitor.waitForFinished(20000));
    QCOMPARE(monitor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(monitor.exitCode(), 1);
    const QByteArray said = monitor.readAllStandardError();
    QVERIFY2(said.contains("single-instance lock") && said.count('\n') == 1, said.constData());
}

QTEST_GUILESS_MAIN(TestInstanceLockFolder)
#include "tst_instance_lock_folder.moc"
