// ridewatch-update run as a real process on a temporary program folder: it waits for the
// monitor to end, checks the package again against the signed description, swaps the files
// in with plain modes and starts the new program; a refused or unusable package changes
// nothing but is removed, is remembered as failed (when its description's signature
// verified), and the old program is started again.

#include "platform/FailedUpdate.h"
#include "tests/common/ProjectVersion.h"
#include "tests/update/UpdateFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Newer than the build, whatever the build's version.
const QString kVersion = NextProjectVersion();
// Built from kVersion, so it must stay below it: objects at namespace scope in one source file are
// initialised in the order they are defined.
const QString kHostPath = QStringLiteral("/smartupdate/ridewatch/ridewatch-%1.tar.gz").arg(kVersion);
// What a hostile server puts before a genuine description, hoping it is the one acted on.
const QByteArray kForged = "[update]\nversion=65535.65535.65535.65535\n";

// A process id to hand the installer when there is no monitor to wait for.
qint64 endedPid()
{
    QProcess p;
    p.start(QStringLiteral("true"));
    p.waitForFinished();
    // QProcess gives 0 as the id when no process is running. That is never passed on as a
    // monitor's id; another number takes its place.
    return p.processId() ? p.processId() : 999999;
}

// The mask 07777 keeps the setuid, setgid and sticky bits beside the nine permission bits, so a
// comparison with 0755 also fails when one of those was left set. A path that cannot be read gives
// -1, which equals no mode.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The processes whose command line names path, as a started shell script's does.
QList<qint64> processesRunning(const QString& path)
{
    QList<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // Only the numeric names in /proc are processes. The command line holds its arguments
        // separated by NUL bytes, and a whole argument must equal path: a script started through
        // "#!/bin/sh" has its own path as one. A process that ended since the listing reads as
        // "<missing>" and does not match.
        if (ok && ReadFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0').contains(QFile::encodeName(path)))
            pids.append(pid);
    }
    return pids;
}

// What only the installer's bookkeeping adds to a program folder it did not install into.
QMap<QString, QByteArray> withoutBookkeeping(QMap<QString, QByteArray> entries)
{
    // The names begin with "prog/" because the snapshots are taken of the root folder above it.
    // "started" is among them because the restarted program writes it in its own time, before or
    // after the second snapshot.
    for (const char* name : {"prog/started", "prog/ridewatch-update.failed", "prog/ridewatch-update.lock",
                             "prog/ridewatch-update-test.pkg", "prog/ridewatch-update-test.inf"})
        entries.remove(QLatin1String(name));
    return entries;
}

} // namespace

// Each test builds its own Folder with makeFolder, packs files of src, puts package and
// description in place with handOver, and lets runInstaller work on prog. The installer's path and
// the signing key are shared and set once, in initTestCase.
class TestUpdateInstaller : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void installsAfterMonitorEnds();
    void replacesALinkWithoutFollowingIt();
    void refusesPackage_data();
    void refusesPackage();
    void monitorThatDoesNotEndGetsNothing();

private:
    // prog and src lie side by side under one temporary root, so a snapshot of root also shows
    // what was written outside the program folder. The root is deleted when the Folder goes out of
    // scope, so processes still using it should have ended by then.
    struct Folder {
        QTemporaryDir root;
        QString prog;
        QString src;
        QString package;
        QString description;
    };
    // Fills a Folder made by the caller: QVERIFY returns without a value from the function it
    // stands in, so a helper that uses it has to be void.
    void makeFolder(Folder& f);
    // Publishes package as the monitor hands it over: the package and its description file.
    void handOver(Folder& f, const QByteArray& package, const QByteArray& description);
    // The installer's exit code, or -1 if it crashed or did not end within a minute. After such a
    // timeout log is left as it was.
    int runInstaller(qint64 pid, const Folder& f, QString* log, const QStringList& options = {});

    QString m_installer;
    // Its public half goes into each program folder's settings and its secret half signs the
    // descriptions, so the two match unless a test breaks one side.
    SigningKey m_key;
};

void TestUpdateInstaller::initTestCase()
{
    QVERIFY2(!kVersion.isEmpty(), "no project version under RIDEWATCH_SOURCE_DIR");
    m_installer = QDir(qEnvironmentVariable("RIDEWATCH_BIN_DIR")).filePath(QStringLiteral("ridewatch-update"));
    // A failure in initTestCase keeps Qt Test from running the tests, so a wrong build folder
    // shows up once, with the path, and not as a failure of each test.
    QVERIFY2(QFileInfo(m_installer).isExecutable(), qPrintable(m_installer));
    m_key = SigningKey::make();
}

void TestUpdateInstaller::makeFolder(Folder& f)
{
    QVERIFY(f.root.isValid());
    f.prog = f.root.filePath(QStringLiteral("prog"));
    f.src = f.root.filePath(QStringLiteral("src"));
    f.package = f.prog + QStringLiteral("/ridewatch-update-test.pkg");
    f.description = f.prog + QStringLiteral("/ridewatch-update-test.inf");
    // The script changes to its own folder first, so the note lands in prog whatever working
    // directory it is started in. It appends, so a second start would leave a second line.
    QVERIFY(WriteFile(f.prog + "/ridewatch", "#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho old >> started\n", kExecutable));
    QVERIFY(WriteFile(f.prog + "/ridewatch.conf", m_key.conf()));
    QVERIFY(WriteFile(f.prog + "/data.txt", "old data"));
}

void TestUpdateInstaller::handOver(Folder& f, const QByteArray& package, const QByteArray& description)
{
    QVERIFY(!package.isEmpty());
    QVERIFY(WriteFile(f.package, package));
    QVERIFY(WriteFile(f.description, description));
}

int TestUpdateInstaller::runInstaller(qint64 pid, const Folder& f, QString* log, const QStringList& options)
{
    QProcess installer;
    // Options come before the positional arguments: process id, description, package, program
    // folder, and the name of the program to start in it.
    installer.start(m_installer, options + QStringList{QString::number(pid), f.description, f.package, f.prog,
                                                       QStringLiteral("ridewatch")});
    if (!installer.waitForFinished(60000))
        return -1;
    *log = QString::fromLocal8Bit(installer.readAllStandardError());
    // The exit code means nothing after a crash, so a crash is reported as -1 and cannot pass for
    // success.
    return installer.exitStatus() == QProcess::NormalExit ? installer.exitCode() : -1;
}

void TestUpdateInstaller::installsAfterMonitorEnds()
{
    Folder f;
    makeFolder(f);
    QVERIFY(WriteFile(f.prog + "/keep.txt", "kept"));
    // The file list at the end of this test has no failure note in it, so a successful install
    // must clear this one.
    QVERIFY(FailedUpdate::write(f.prog, QStringLiteral("1.0.0.1")));  // an earlier failure
    // The new program notes whether the monitor had ended before it was started.
    QVERIFY(WriteFile(f.src + "/ridewatch",
                      "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n[ -e monitor-ended ] && touch started-after-monitor\n"
                      "echo new >> started\n",
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The package carries 0600 here, 0400 for lib/added.txt and 0700 for lib and the program. None
    // of these is a mode expected below, so 0644 and 0755 can only come from the installer.
    QVERIFY(WriteFile(f.src + "/data.txt", "new data", QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(WriteFile(f.src + "/lib/added.txt", "added", QFile::ReadOwner));
    QVERIFY(QFile::setPermissions(f.src + "/lib", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Packing "." gives member names that begin with "./", and an entry for the folder itself,
    // which the installer has to accept.
    const QByteArray package = TarGz(f.src, {QStringLiteral(".")});
    handOver(f, package, SignedDescription(m_key, kVersion, kHostPath, package).fileText());

    QProcess monitor;
    monitor.setWorkingDirectory(f.prog);
    monitor.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.3; touch monitor-ended")});
    QVERIFY(monitor.waitForStarted());

    QString log;
    QCOMPARE(runInstaller(monitor.processId(), f, &log), 0);
    monitor.waitForFinished();

    // The started script runs on its own, so its note is polled for. It writes "started" last,
    // after its check for the monitor's mark, which is why the next line can look for that result
    // without waiting.
    QTRY_COMPARE_WITH_TIMEOUT(ReadFile(f.prog + "/started"), QByteArray("new\n"), 10000);
    QVERIFY2(QFile::exists(f.prog + "/started-after-monitor"), qPrintable(log));
    QCOMPARE(ReadFile(f.prog + "/data.txt"), QByteArray("new data"));
    QCOMPARE(ReadFile(f.prog + "/lib/added.txt"), QByteArray("added"));
    QCOMPARE(ReadFile(f.prog + "/keep.txt"), QByteArray("kept"));
    // Plain modes whatever the package carried.
    QCOMPARE(modeOf(f.prog + "/ridewatch"), 0755);
    QCOMPARE(modeOf(f.prog + "/data.txt"), 0644);
    QCOMPARE(modeOf(f.prog + "/lib/added.txt"), 0644);
    QCOMPARE(modeOf(f.prog + "/lib"), 0755);
    // No package, description, staging folder, journal, kept old file or failure note remains.
    QCOMPARE(FilesIn(f.prog), (QStringList{"data.txt", "keep.txt", "lib", "monitor-ended", "ridewatch",
                                           "ridewatch-update.lock", "ridewatch.conf", "started",
                                           "started-after-monitor"}));
}

void TestUpdateInstaller::replacesALinkWithoutFollowingIt()
{
    Folder f;
    makeFolder(f);
    // A file of the folder that is a link to one outside: the update replaces the link, and
    // what it pointed to stays as it was.
    const QString outside = f.root.filePath(QStringLiteral("outside.txt"));
    QVERIFY(WriteFile(outside, "outside"));
    QVERIFY(QFile::remove(f.prog + "/data.txt"));
    QVERIFY(QFile::link(outside, f.prog + "/data.txt"));
    QVERIFY(WriteFile(f.src + "/data.txt", "new data"));
    const QByteArray package = TarGz(f.src, {QStringLiteral("data.txt")});
    handOver(f, package, SignedDescription(m_key, kVersion, kHostPath, package).fileText());

    QString log;
    // No monitor to wait for here: the process id belongs to none.
    QCOMPARE(runInstaller(endedPid(), f, &log), 0);

    QVERIFY2(!QFileInfo(f.prog + "/data.txt").isSymLink(), qPrintable(log));
    QCOMPARE(ReadFile(f.prog + "/data.txt"), QByteArray("new data"));
    QCOMPARE(ReadFile(outside), QByteArray("outside"));
    // exists() follows links, and the target is still there, so an old link kept under this name
    // would be noticed.
    QVERIFY(!QFile::exists(f.prog + "/data.txt.old"));
}

void TestUpdateInstaller::refusesPackage_data()
{
    QTest::addColumn<QStringList>("members");  // of src; empty: not a tar.gz at all; "<none>": a tar.gz of nothing
    QTest::addColumn<QString>("tamper");       // what differs from a correctly signed hand-over
    QTest::addColumn<QString>("why");          // in the installer's log
    // False where the description cannot be verified or is not accepted as a whole: anyone could
    // have written the version it names, and noting that as failed would let them block a real
    // one.
    QTest::addColumn<bool>("recorded");        // the version is remembered as failed

    // Nothing is wrong with this member, so in the rows that use it the refusal comes from tamper
    // alone.
    const QStringList plain{"data.txt"};
    const QString own = QStringLiteral("keeps for itself");
    const QString site = QStringLiteral("site's own files");
    // A good member goes first, so each of these rows also shows that one bad member stops the
    // whole package: data.txt must keep its old content.
    auto with = [](const char* member) { return QStringList{"data.txt", QString::fromUtf8(member)}; };
    QTest::newRow("member in the parent folder") << with("../x") << "" << "leaves the program folder" << true;
    QTest::newRow("member climbing out of a subfolder") << with("sub/../../x") << "" << "leaves the program folder" << true;
    // The temporary folder's path is not known while the rows are made; the test puts it in place
    // of "<root>".
    QTest::newRow("absolute member") << with("<root>/x") << "" << "leaves the program folder" << true;
    QTest::newRow("symbolic link") << with("link") << "" << "not a plain file" << true;
    QTest::newRow("setuid member") << with("setuid") << "" << "setuid" << true;
    QTest::newRow("setgid member") << with("setgid") << "" << "setuid or setgid" << true;
    QTest::newRow("world-writable member") << with("open") << "" << "writable by everyone" << true;
    QTest::newRow("line break in a name") << with("line\nbreak") << "" << "control character" << true;
    QTest::newRow("escape in a name") << with("esc\x1bname") << "" << "control character" << true;
    QTest::newRow("member named like the update's journal") << with("ridewatch-update.journal") << "" << own << true;
    QTest::newRow("member named like a kept old file") << with("data.txt.old") << "" << own << true;
    // The spelling in capitals must be refused like the plain one. Other rows below do the same
    // for the settings, state and log names.
    QTest::newRow("kept old file in a subfolder") << with("sub/y.OLD") << "" << own << true;
    QTest::newRow("member in a staging folder") << with(".update-staging-abc/y") << "" << own << true;
    QTest::newRow("folder named like the failure note") << with("ridewatch-update.failed/y") << "" << own << true;
    QTest::newRow("folder named like a kept old file, deeper") << with("sub/kept.old/y") << "" << own << true;
    QTest::newRow("the site's settings") << with("ridewatch.conf") << "" << site << true;
    QTest::newRow("the operator's state, in capitals") << with("RideWatch.INI") << "" << site << true;
    QTest::newRow("the log") << with("info.LOG") << "" << site << true;
    QTest::newRow("a table file") << with("sqlmtMan.bin") << "" << site << true;
    QTest::newRow("the installed mark") << with("ridewatch.installed") << "" << site << true;
    QTest::newRow("the history's write-ahead log") << with("ridewatch-history.db-wal") << "" << site << true;
    QTest::newRow("a folder named like the settings") << with("Ridewatch.Conf/y") << "" << site << true;
    // In the package "linked" is an ordinary folder; only in the program folder is it a link. The
    // refusal therefore depends on what is already installed, as it does for "folder" below, a
    // file in the package and a folder in prog.
    QTest::newRow("a folder of the program folder that is a link") << with("linked/new.txt") << "" << "symbolic link" << true;
    QTest::newRow("a deeper folder that is a link") << with("real/linked/new.txt") << "" << "symbolic link" << true;
    QTest::newRow("file over a folder") << with("folder") << "" << "cannot replace folder" << true;
    QTest::newRow("not a package") << QStringList{} << "" << "not a readable tar.gz" << true;
    QTest::newRow("empty package") << QStringList{"<none>"} << "" << "it is empty" << true;
    QTest::newRow("package of an empty folder") << QStringList{"empty"} << "" << "holds no files" << true;
    QTest::newRow("package changed after signing") << plain << "package" << "SHA-256" << true;
    QTest::newRow("version changed after signing") << plain << "version" << "signature" << false;
    QTest::newRow("signed with another key") << plain << "key" << "signature" << false;
    QTest::newRow("no key in the program folder") << plain << "no key" << "update_public_key" << false;
    QTest::newRow("forged version, padded, before a genuine description") << plain << "padded" << "more than 65536 bytes" << false;
    QTest::newRow("forged version before a genuine description") << plain << "twice" << "\"version\" more than once" << false;
    // No branch of the test acts on "note". The mismatch lies in the member itself: src/ridewatch
    // is a copy of the built installer, while the description announces kVersion.
    QTest::newRow("program of another version") << with("ridewatch") << "note" << "carries version" << true;
    QTest::newRow("not newer than the installed program") << plain << "installed" << "not newer" << true;
    QTest::newRow("package over the size cap") << plain << "cap" << "update_max_package_bytes" << true;
}

// Every row gets the same files in src and prog; only the packed members and the one change named
// by tamper differ. The order matters: sign, then tamper, then write the description, and take the
// snapshot last.
void TestUpdateInstaller::refusesPackage()
{
    QFETCH(QStringList, members);
    QFETCH(QString, tamper);
    QFETCH(QString, why);
    QFETCH(bool, recorded);

    Folder f;
    makeFolder(f);
    QVERIFY(WriteFile(f.prog + "/folder/inside.txt", "inside"));
    // Folders of the program folder that lead outside it.
    const QString outside = f.root.filePath(QStringLiteral("outside"));
    QVERIFY(WriteFile(outside + "/there.txt", "outside"));
    QVERIFY(QFile::link(outside, f.prog + "/linked"));
    QVERIFY(WriteFile(f.prog + "/real/here.txt", "here"));
    QVERIFY(QFile::link(outside, f.prog + "/real/linked"));
    QVERIFY(WriteFile(f.src + "/data.txt", "new data"));
    QVERIFY(WriteFile(f.src + "/folder", "a file"));
    QVERIFY(WriteFile(f.src + "/sub/y", "y"));
    QVERIFY(WriteFile(f.src + "/setuid", "s", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(WriteFile(f.src + "/setgid", "s", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // QFile::Permissions has no setuid or setgid bit, so WriteFile cannot set them.
    QVERIFY(::chmod(QFile::encodeName(f.src + "/setuid").constData(), 04755) == 0);
    QVERIFY(::chmod(QFile::encodeName(f.src + "/setgid").constData(), 02755) == 0);
    QVERIFY(WriteFile(f.src + "/open", "o"));
    QVERIFY(WriteFile(f.src + "/ridewatch-update.journal", "ridewatch update journal 1\nstate installed\n"));
    // chmod sets the mode exactly, whereas the mode of a newly created file is cut down by the
    // umask.
    QVERIFY(::chmod(QFile::encodeName(f.src + "/open").constData(), 0666) == 0);
    // The file that "../x", "sub/../../x" and "<root>/x" all lead to from src; tar needs it to
    // exist to pack it.
    QVERIFY(WriteFile(f.root.filePath(QStringLiteral("x")), "outside"));
    QVERIFY(QFile::link(QStringLiteral("/tmp"), f.src + "/link"));
    for (const char* name : {"line\nbreak", "esc\x1bname", "data.txt.old", "sub/y.OLD", ".update-staging-abc/y",
                             "ridewatch-update.failed/y", "sub/kept.old/y", "ridewatch.conf", "RideWatch.INI",
                             "info.LOG", "sqlmtMan.bin", "ridewatch.installed", "ridewatch-history.db-wal",
                             "Ridewatch.Conf/y", "linked/new.txt", "real/linked/new.txt"})
        QVERIFY(WriteFile(f.src + '/' + QString::fromUtf8(name), "new"));
    QVERIFY(QDir().mkpath(f.src + "/empty"));
    // An executable of this project: its version note is the build's, not the one announced.
    QVERIFY(QFile::copy(m_installer, f.src + "/ridewatch"));
    // Only an executable with a version note can be compared with the announced version, so the
    // shell script gives way to one here. It writes no "started", hence the exception at the end
    // of the test.
    if (tamper == QLatin1String("installed")) {
        QFile::remove(f.prog + "/ridewatch");
        QVERIFY(QFile::copy(m_installer, f.prog + "/ridewatch"));
    }

    for (QString& m : members)
        m.replace(QLatin1String("<root>"), f.root.path());
    // tar refuses to create an archive when no members are named, but an empty list read from a
    // file is accepted and gives a valid archive without entries.
    QByteArray package = members.isEmpty()                     ? QByteArray("this is not a tar.gz")
                       : members == QStringList{QStringLiteral("<none>")} ? TarGz(f.src, {QStringLiteral("--files-from=/dev/null")})
                                                                        : TarGz(f.src, members);
    // The build's own version, announced as if it were new.
    const QString version = tamper == QLatin1String("installed") ? ProjectVersion() : kVersion;
    UpdateDescription d = SignedDescription(tamper == QLatin1String("key") ? SigningKey::make() : m_key,
                                            version, kHostPath, package);
    // Flips one bit of the middle byte, after signing. The size stays the same, so the size check
    // cannot catch it and the hash has to.
    if (tamper == QLatin1String("package"))
        package[package.size() / 2] = char(package[package.size() / 2] ^ 0x20);
    if (tamper == QLatin1String("version"))
        d.version = QStringLiteral("1.0.0.3");
    if (tamper == QLatin1String("no key"))
        QVERIFY(WriteFile(f.prog + "/ridewatch.conf", "[settings]\n"));
    // One byte less than the package: a package of 300 bytes meets a cap of 299. The key stays in
    // the settings, so the signature still verifies and the failure is recorded.
    if (tamper == QLatin1String("cap"))
        QVERIFY(WriteFile(f.prog + "/ridewatch.conf",
                          m_key.conf("update_max_package_bytes=" + QByteArray::number(package.size() - 1) + '\n')));
    QByteArray description = d.fileText();
    // The padding alone is 65536 bytes, so the genuine text starts beyond that limit. A reader
    // that merely stopped there would see the forged version and nothing else; the file must be
    // refused for its length.
    if (tamper == QLatin1String("padded"))
        description = kForged + ';' + QByteArray(64 * 1024, 'x') + '\n' + description;
    if (tamper == QLatin1String("twice"))
        description = kForged + description;
    handOver(f, package, description);
    // Taken of the whole root and after the last change by the test, so any difference found later
    // was made by the installer or what it started.
    const QMap<QString, QByteArray> before = Snapshot(f.root.path());

    QString log;
    QVERIFY(runInstaller(endedPid(), f, &log) != 0);

    // Any failure gives a nonzero result, even a crash or timeout; the reason in the log shows
    // that the intended check refused the package.
    QVERIFY2(log.contains(why), qPrintable(log));
    QCOMPARE(withoutBookkeeping(Snapshot(f.root.path())), withoutBookkeeping(before));
    // Checked separately, since withoutBookkeeping drops both files from the comparison.
    QVERIFY(!QFile::exists(f.package));
    QVERIFY(!QFile::exists(f.description));
    // A signed version that failed is remembered, an unsigned one never; the old program
    // comes back, once.
    if (recorded)
        QCOMPARE(ReadFile(FailedUpdate::filePath(f.prog)).trimmed(), d.version.toLatin1());
    else
        QVERIFY2(!QFile::exists(FailedUpdate::filePath(f.prog)), ReadFile(FailedUpdate::filePath(f.prog)).constData());
    if (tamper != QLatin1String("installed"))
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(f.prog + "/started"), QByteArray("old\n"), 10000);
}

void TestUpdateInstaller::monitorThatDoesNotEndGetsNothing()
{
    Folder f;
    makeFolder(f);
    QVERIFY(WriteFile(f.src + "/data.txt", "new data"));
    const QByteArray package = TarGz(f.src, {QStringLiteral("data.txt")});
    handOver(f, package, SignedDescription(m_key, kVersion, kHostPath, package).fileText());
    // A program that, once started, would still run when the installer has ended.
    const QString program = f.prog + QStringLiteral("/ridewatch");
    // It sleeps before it writes, so a missing "started" file would prove nothing. Its process
    // would stay visible for 30 seconds, and that is what the test looks for.
    QVERIFY(WriteFile(program, "#!/bin/sh\nsleep 30\necho old >> started\n", kExecutable));
    QProcess monitor;
    monitor.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(monitor.waitForStarted());

    QString log;
    // The monitor sleeps for 30 seconds and the installer waits for 300 ms, so the wait is certain
    // to run out first.
    QCOMPARE(runInstaller(monitor.processId(), f, &log, {QStringLiteral("--wait-ms"), QStringLiteral("300")}), 1);

    QVERIFY2(log.contains(QLatin1String("still running")), qPrintable(log));
    QCOMPARE(ReadFile(f.prog + "/data.txt"), QByteArray("old data"));
    QVERIFY(!QFile::exists(f.package));
    QVERIFY(!QFile::exists(f.description));
    // The package itself was good, yet its version is noted as failed, since the description's
    // signature verified.
    QCOMPARE(ReadFile(FailedUpdate::filePath(f.prog)).trimmed(), kVersion.toLatin1());
    // The monitor still runs: a second copy would end at once, so none is started. A program
    // the installer starts has begun to run before the installer goes on, so it would be
    // running now.
    QVERIFY2(!log.contains(QLatin1String("starting")), qPrintable(log));
    QCOMPARE(processesRunning(program), QList<qint64>());
    monitor.kill();
    monitor.waitForFinished();
}

// Creates a QCoreApplication, so the tests need no display. The moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestUpdateInstaller)
#include "tst_installer.moc"
