// The update swap cut short at every point between its renames, as a kill would leave it:
// the recovery leaves the program folder wholly old before the swap was marked installed,
// wholly new after, with no staging folder, journal or kept old file. A recovery that cannot
// finish keeps its journal; a rename never goes through a link; the monitor settles a swap
// at start unless an installer holds the lock.

#include "platform/FolderSwap.h"
#include "tests/update/UpdateFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QMap<QString, QByteArray> kOld{
    {"a.txt", "old a"}, {"keep.txt", "kept"}, {"sub", "<dir>"}, {"sub/b.txt", "old b"}};
const QMap<QString, QByteArray> kNew{
    {"a.txt", "new a"}, {"keep.txt", "kept"}, {"new", "<dir>"}, {"new/deep", "<dir>"},
    {"new/deep/c.txt", "new c"}, {"sub", "<dir>"}, {"sub/b.txt", "new b"}};
const QStringList kFiles{"a.txt", "new/deep/c.txt", "sub/b.txt"};
constexpr int kSteps = 5;  // two renames for each file that replaces one, one for the new file

} // namespace

class TestFolderSwap : public QObject {
    Q_OBJECT

private slots:
    void recoveryAfterAKill_data();
    void recoveryAfterAKill();
    void unreadableJournalIsLeftAlone();
    void recoveryThatCannotFinishKeepsItsJournal();
    void renameThroughALinkIsRefused();
    void monitorSettlesASwapAtStart_data();
    void monitorSettlesASwapAtStart();

private:
    // kOld in prog, kFiles staged, the swap prepared.
    void prepareSwap(const QTemporaryDir& prog, std::unique_ptr<FolderSwap>* swap);
};

void TestFolderSwap::prepareSwap(const QTemporaryDir& prog, std::unique_ptr<FolderSwap>* swap)
{
    QVERIFY(prog.isValid());
    for (auto it = kOld.cbegin(); it != kOld.cend(); ++it)
        if (it.value() != "<dir>")
            QVERIFY(WriteFile(prog.filePath(it.key()), it.value()));
    const QString staging = prog.filePath(QStringLiteral(".update-staging-test"));
    for (const QString& rel : kFiles)
        QVERIFY(WriteFile(QDir(staging).filePath(rel), kNew.value(rel)));
    *swap = std::make_unique<FolderSwap>(prog.path(), staging, kFiles);
    QVERIFY((*swap)->prepare());
    QCOMPARE((*swap)->stepCount(), kSteps);
}

void TestFolderSwap::recoveryAfterAKill_data()
{
    QTest::addColumn<int>("renames");  // done before the kill; -1: the journal was never written
    QTest::addColumn<bool>("marked");  // the swap was marked installed
    QTest::addColumn<bool>("isNew");

    QTest::newRow("before the journal") << -1 << false << false;
    for (int k = 0; k <= kSteps; ++k)
        QTest::addRow("after %d of %d renames", k, kSteps) << k << false << false;
    QTest::newRow("marked installed") << kSteps << true << true;
}

void TestFolderSwap::recoveryAfterAKill()
{
    QFETCH(int, renames);
    QFETCH(bool, marked);
    QFETCH(bool, isNew);

    QTemporaryDir prog;
    QVERIFY(prog.isValid());
    for (auto it = kOld.cbegin(); it != kOld.cend(); ++it)
        if (it.value() != "<dir>")
            QVERIFY(WriteFile(prog.filePath(it.key()), it.value()));
    const QString staging = prog.filePath(QStringLiteral(".update-staging-test"));
    for (const QString& rel : kFiles)
        QVERIFY(WriteFile(QDir(staging).filePath(rel), kNew.value(rel)));

    {
        FolderSwap swap(prog.path(), staging, kFiles);
        if (renames >= 0) {
            QVERIFY(swap.prepare());
            QCOMPARE(swap.stepCount(), kSteps);
            for (int i = 0; i < renames; ++i)
                QVERIFY(swap.step(i));
            if (marked)
                QVERIFY(swap.markInstalled());
        }
    }  // the kill: nothing after this point of the swap runs

    const SwapRecovery expected = renames < 0 ? SwapRecovery::Nothing
                                : marked      ? SwapRecovery::RolledForward
                                              : SwapRecovery::RolledBack;
    QCOMPARE(RecoverInterruptedSwap(prog.path()), expected);
    QMap<QString, QByteArray> after = Snapshot(prog.path());
    if (renames < 0)
        QVERIFY(after.contains(QStringLiteral(".update-staging-test")));  // the installer's own to remove
    for (auto it = after.begin(); it != after.end();)
        it = it.key().startsWith(QLatin1String(".update-staging-test")) ? after.erase(it) : std::next(it);
    QCOMPARE(after, isNew ? kNew : kOld);
    QVERIFY(!HasSwapJournal(prog.path()));
    // A second run finds nothing left to do.
    QCOMPARE(RecoverInterruptedSwap(prog.path()), SwapRecovery::Nothing);
}

void TestFolderSwap::unreadableJournalIsLeftAlone()
{
    QTemporaryDir prog;
    QVERIFY(prog.isValid());
    QVERIFY(WriteFile(prog.filePath(QStringLiteral("a.txt")), "a"));
    // A journal that would send the recovery outside the program folder.
    QVERIFY(WriteFile(prog.filePath(QStringLiteral("ridewatch-update.journal")),
                      "ridewatch update journal 1\nstate swapping\nstaging .update-staging-x\nfile 0 ../a.txt\n"));
    QCOMPARE(RecoverInterruptedSwap(prog.path()), SwapRecovery::Failed);
    QCOMPARE(ReadFile(prog.filePath(QStringLiteral("a.txt"))), QByteArray("a"));
    QVERIFY(HasSwapJournal(prog.path()));
}

void TestFolderSwap::recoveryThatCannotFinishKeepsItsJournal()
{
    QTemporaryDir prog;
    std::unique_ptr<FolderSwap> swap;
    prepareSwap(prog, &swap);
    for (int i = 0; i < kSteps; ++i)
        QVERIFY(swap->step(i));
    swap.reset();  // killed before it was marked installed
    // Something now stands where the kept old a.txt must go back.
    QVERIFY(QFile::remove(prog.filePath(QStringLiteral("a.txt"))));
    QVERIFY(WriteFile(prog.filePath(QStringLiteral("a.txt/blocker")), "blocks"));

    QCOMPARE(RecoverInterruptedSwap(prog.path()), SwapRecovery::Failed);
    // The journal stays for the next try, and with it what that try needs.
    QVERIFY(HasSwapJournal(prog.path()));
    QCOMPARE(ReadFile(prog.filePath(QStringLiteral("a.txt.old"))), QByteArray("old a"));

    QVERIFY(QDir(prog.filePath(QStringLiteral("a.txt"))).removeRecursively());
    QCOMPARE(RecoverInterruptedSwap(prog.path()), SwapRecovery::RolledBack);
    QMap<QString, QByteArray> after = Snapshot(prog.path());
    QCOMPARE(after, kOld);
}

void TestFolderSwap::renameThroughALinkIsRefused()
{
    QTemporaryDir prog;
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    std::unique_ptr<FolderSwap> swap;
    prepareSwap(prog, &swap);
    for (int i = 0; i < 3; ++i)  // a.txt and new/deep/c.txt are in; sub/b.txt is next
        QVERIFY(swap->step(i));
    // The folder of the next file becomes a link to a folder elsewhere after the checks
    // before the swap.
    QVERIFY(QDir(prog.path()).rename(QStringLiteral("sub"), QStringLiteral("sub-moved")));
    QVERIFY(QFile::link(outside.path(), prog.filePath(QStringLiteral("sub"))));

    QVERIFY(!swap->step(3));
    QVERIFY(!swap->step(4));
    QCOMPARE(FilesIn(outside.path()), QStringList());
}

void TestFolderSwap::monitorSettlesASwapAtStart_data()
{
    QTest::addColumn<bool>("installerHoldsLock");
    QTest::newRow("no installer") << false;
    QTest::newRow("an installer holds the lock") << true;
}

void TestFolderSwap::monitorSettlesASwapAtStart()
{
    QFETCH(bool, installerHoldsLock);
    QTemporaryDir prog;
    QTemporaryDir runtime;
    QVERIFY(prog.isValid() && runtime.isValid());
    QVERIFY(QFile::copy(qEnvironmentVariable("RIDEWATCH_BIN_DIR") + QStringLiteral("/ridewatch"),
                        prog.filePath(QStringLiteral("ridewatch"))));
    // Nothing listens on port 1: no update, the monitor goes on to its login.
    QVERIFY(WriteFile(prog.filePath(QStringLiteral("ridewatch.conf")), "[settings]\nweb_https_port=1\nweb_http_port=1\n"));
    QVERIFY(WriteFile(prog.filePath(QStringLiteral("a.txt")), "old a"));
    const QString staging = prog.filePath(QStringLiteral(".update-staging-test"));
    QVERIFY(WriteFile(staging + QStringLiteral("/a.txt"), "new a"));
    {
        FolderSwap swap(prog.path(), staging, {QStringLiteral("a.txt")});
        QVERIFY(swap.prepare());
        QVERIFY(swap.step(0));  // a.txt is now a.txt.old, and the installer is gone
    }
    // Or it is still at work: the lock says so, and the swap is the installer's to settle.
    SwapLock installerLock(prog.path());
    if (installerHoldsLock)
        QVERIFY(installerLock.tryLock());

    QProcess monitor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    monitor.setProcessEnvironment(env);
    monitor.start(prog.filePath(QStringLiteral("ridewatch")), {});
    QVERIFY(monitor.waitForStarted());
    if (installerHoldsLock) {
        // The login dialog makes the settings file when it first shows: the monitor has gone
        // past the recovery and on to its login without touching the swap.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(prog.filePath(QStringLiteral("ridewatch.ini"))), 30000);
        QCOMPARE(monitor.state(), QProcess::Running);
        QVERIFY(HasSwapJournal(prog.path()));
        QCOMPARE(ReadFile(prog.filePath(QStringLiteral("a.txt.old"))), QByteArray("old a"));
        QVERIFY(QFile::exists(staging));
        monitor.kill();
        monitor.waitForFinished();
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!HasSwapJournal(prog.path()), 10000);
    monitor.kill();
    monitor.waitForFinished();
    QCOMPARE(ReadFile(prog.filePath(QStringLiteral("a.txt"))), QByteArray("old a"));
    QVERIFY(!QFile::exists(prog.filePath(QStringLiteral("a.txt.old"))));
    QVERIFY(!QFile::exists(staging));
}

QTEST_GUILESS_MAIN(TestFolderSwap)
#include "tst_folder_swap.moc"
