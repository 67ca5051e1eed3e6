// The single-instance lock without XDG_RUNTIME_DIR: it lives in a private folder of the
// user's own state folder, never in the shared temporary folder, where another account could
// take the name first. The folder must be a real folder of this user; anything else there
// makes the lock fail (reported, not mistaken for another running copy).

#include "platform/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Runs InstanceLock against a throwaway folder tree and checks where the lock folder appears, its
// mode, and the outcome of acquire(). Before each test row, init() points HOME, XDG_STATE_HOME and
// TMPDIR into m_temp and empties it, so no row sees another's files. The two data-driven tests use
// the lock class in this process; the last one starts the built program and judges it by exit code
// and error output.
class TestInstanceLockFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        m_savedHome = qgetenv("HOME");
    }
    void init()
    {
        // With this variable set, the lock would not have to fall back to the state folder that
        // these tests look at.
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("HOME", QFile::encodeName(m_temp.filePath(QStringLiteral("home"))));
        qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome()));
        qputenv("TMPDIR", QFile::encodeName(sharedTemp()));
        // This deletes the temporary folder itself, not just its contents; the mkpath calls below
        // bring it back under the same path.
        QDir(m_temp.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_temp.filePath(QStringLiteral("home"))));
        QVERIFY(QDir().mkpath(sharedTemp()));
    }
    void cleanupTestCase()
    {
        qunsetenv("TMPDIR");
        qputenv("HOME", m_savedHome);
    }
    void location_data();
    void location();
    void folderStates_data();
    void folderStates();
    void unusableLockEndsTheMonitorWithStatusOne();

private:
    QString stateHome() const { return m_temp.filePath(QStringLiteral("state")); }
    QString sharedTemp() const { return m_temp.filePath(QStringLiteral("tmp")); }
    QString folder() const { return QDir(stateHome()).filePath(QStringLiteral("rw-test")); }
    QTemporaryDir m_temp;
    // The link's target. It lies outside m_temp, so init() never empties it and a stray file made
    // through the link would remain to be seen.
    QTemporaryDir m_elsewhere;
    QByteArray m_savedHome;
};

void TestInstanceLockFolder::location_data()
{
    QTest::addColumn<QByteArray>("stateHome");  // XDG_STATE_HOME; "-" leaves it unset
    QTest::addColumn<QString>("folder");        // under the test's temporary folder
    QTest::newRow("XDG_STATE_HOME") << QByteArray("{temp}/state") << "state/rw-test";
    QTest::newRow("XDG_STATE_HOME missing yet") << QByteArray("{temp}/fresh/state") << "fresh/state/rw-test";
    QTest::newRow("unset: ~/.local/state") << QByteArray("-") << "home/.local/state/rw-test";
    // A relative value counts as unset: "state" must lead to home/.local/state, not to a folder
    // under the working directory.
    QTest::newRow("relative: ~/.local/state") << QByteArray("state") << "home/.local/state/rw-test";
}

void TestInstanceLockFolder::location()
{
    // The fetched stateHome and folder are locals that hide the member functions of the same
    // names; folder is relative to m_temp here.
    QFETCH(QByteArray, stateHome);
    QFETCH(QString, folder);
    if (stateHome == "-")
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", stateHome.replace("{temp}", QFile::encodeName(m_temp.path())));

    InstanceLock lock(QStringLiteral("rw-test"));
    const QString expected = m_temp.filePath(folder);
    QCOMPARE(lock.path(), QDir(expected).filePath(QStringLiteral("rw-test.lock")));
    QCOMPARE(lock.acquire(), InstanceLock::Outcome::Acquired);
    struct stat st {};
    // lstat does not follow links, so a link to a folder would fail the S_ISDIR check below.
    QVERIFY(::lstat(QFile::encodeName(expected).constData(), &st) == 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(int(st.st_mode & 0777), 0700);
    QVERIFY(QDir(sharedTemp()).isEmpty());  // nothing of the lock in the shared folder
    // The first lock is still alive here, so a second object must be refused even within the same
    // process.
    InstanceLock other(QStringLiteral("rw-test"));
    QCOMPARE(other.acquire(), InstanceLock::Outcome::HeldElsewhere);
}

void TestInstanceLockFolder::folderStates_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("outcome");
    QTest::newRow("missing") << "missing" << int(InstanceLock::Outcome::Acquired);
    // A folder of one's own with loose rights is accepted, but folderStates() then expects it
    // tightened to 0700.
    QTest::newRow("open to all") << "mode 0777" << int(InstanceLock::Outcome::Acquired);
    QTest::newRow("a link to a folder") << "link" << int(InstanceLock::Outcome::Failed);
    QTest::newRow("a file") << "file" << int(InstanceLock::Outcome::Failed);
    QTest::newRow("another user's") << "foreign" << int(InstanceLock::Outcome::Failed);
}

void TestInstanceLockFolder::folderStates()
{
    QFETCH(QString, state);
    QFETCH(int, outcome);
    // Only the parent is made; the "missing" row matches no branch below and leaves the folder for
    // the lock to create.
    QVERIFY(QDir().mkpath(stateHome()));
    const QByteArray path = QFile::encodeName(folder());
    if (state == QLatin1String("mode 0777")) {
        QVERIFY(::mkdir(path.constData(), 0700) == 0);
        // mkdir's mode is reduced by the umask (0777 under 022 gives 0755), so the open mode is
        // set by chmod.
        QVERIFY(::chmod(path.constData(), 0777) == 0);
    } else if (state == QLatin1String("link")) {
        // The target is a real folder of this user, so the link alone must cause the failure.
        QVERIFY(QFile::link(m_elsewhere.path(), folder()));
    } else if (state == QLatin1String("file")) {
        QFile f(folder());
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (state == QLatin1String("foreign")) {
        // The skip ends this row only; the other rows still run without root.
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
    const QString state = m_temp.filePath(QStringLiteral("program-state"));
    QVERIFY(QDir().mkpath(state));
    // The program's lock folder is named "ridewatch", where the rows above use "rw-test".
    QFile blocker(QDir(state).filePath(QStringLiteral("ridewatch")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QProcess monitor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    // The offscreen platform lets the program start without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    monitor.setProcessEnvironment(env);
    monitor.start(qEnvironmentVariable("RIDEWATCH_BIN_DIR") + QStringLiteral("/ridewatch"), {});
    QVERIFY(monitor.waitForFinished(20000));
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    QCOMPARE(monitor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(monitor.exitCode(), 1);
    const QByteArray said = monitor.readAllStandardError();
    // Exactly one line is allowed on standard error: any further warning from the program fails
    // this test too.
    QVERIFY2(said.contains("single-instance lock") && said.count('\n') == 1, said.constData());
}

QTEST_GUILESS_MAIN(TestInstanceLockFolder)
#include "tst_instance_lock_folder.moc"
