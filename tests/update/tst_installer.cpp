// ridewatch-update run as a real process on a temporary program folder: it waits for the
// monitor to end, checks the package again against the signed description, swaps the files
// in with plain modes and starts the new program; a refused or unusable package changes
// nothing but is removed, is remembered as failed, and the old program is started again.

#include "platform/FailedUpdate.h"
#include "tests/update/UpdateFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QString kVersion = QStringLiteral("1.0.0.2");
const QString kHostPath = QStringLiteral("/smartupdate/ridewatch/ridewatch-1.0.0.2.tar.gz");

qint64 endedPid()
{
    QProcess p;
    p.start(QStringLiteral("true"));
    p.waitForFinished();
    return p.processId() ? p.processId() : 999999;
}

int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// What only the installer's bookkeeping adds to a program folder it did not install into.
QMap<QString, QByteArray> withoutBookkeeping(QMap<QString, QByteArray> entries)
{
    for (const char* name : {"prog/started", "prog/ridewatch-update.failed", "prog/ridewatch-update.lock",
                             "prog/ridewatch-update-test.pkg", "prog/ridewatch-update-test.inf"})
        entries.remove(QLatin1String(name));
    return entries;
}

} // namespace

class TestUpdateInstaller : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void installsAfterMonitorEnds();
    void refusesPackage_data();
    void refusesPackage();
    void monitorThatDoesNotEndGetsNothing();

private:
    struct Folder {
        QTemporaryDir root;
        QString prog;
        QString src;
        QString package;
        QString description;
    };
    void makeFolder(Folder& f);
    // Publishes package as the monitor hands it over: the package and its description file.
    void handOver(Folder& f, const QByteArray& package, const UpdateDescription& d);
    int runInstaller(qint64 pid, const Folder& f, QString* log, const QStringList& options = {});

    QString m_installer;
    SigningKey m_key;
};

void TestUpdateInstaller::initTestCase()
{
    m_installer = QDir(qEnvironmentVariable("RIDEWATCH_BIN_DIR")).filePath(QStringLiteral("ridewatch-update"));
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
    QVERIFY(WriteFile(f.prog + "/ridewatch", "#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho old >> started\n", kExecutable));
    QVERIFY(WriteFile(f.prog + "/ridewatch.conf", m_key.conf()));
    QVERIFY(WriteFile(f.prog + "/data.txt", "old data"));
}

void TestUpdateInstaller::handOver(Folder& f, const QByteArray& package, const UpdateDescription& d)
{
    QVERIFY(!package.isEmpty());
    QVERIFY(WriteFile(f.package, package));
    QVERIFY(WriteFile(f.description, d.fileText()));
}

int TestUpdateInstaller::runInstaller(qint64 pid, const Folder& f, QString* log, const QStringList& options)
{
    QProcess installer;
    installer.start(m_installer, options + QStringList{QString::number(pid), f.description, f.package, f.prog,
                                                       QStringLiteral("ridewatch")});
    if (!installer.waitForFinished(60000))
        return -1;
    *log = QString::fromLocal8Bit(installer.readAllStandardError());
    return installer.exitStatus() == QProcess::NormalExit ? installer.exitCode() : -1;
}

void TestUpdateInstaller::installsAfterMonitorEnds()
{
    Folder f;
    makeFolder(f);
    QVERIFY(WriteFile(f.prog + "/keep.txt", "kept"));
    QVERIFY(FailedUpdate::write(f.prog, QStringLiteral("1.0.0.1")));  // an earlier failure
    // The new program notes whether the monitor had ended before it was started.
    QVERIFY(WriteFile(f.src + "/ridewatch",
                      "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n[ -e monitor-ended ] && touch started-after-monitor\n"
                      "echo new >> started\n",
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(WriteFile(f.src + "/data.txt", "new data", QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(WriteFile(f.src + "/lib/added.txt", "added", QFile::ReadOwner));
    QVERIFY(QFile::setPermissions(f.src + "/lib", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray package = TarGz(f.src, {QStringLiteral(".")});
    handOver(f, package, SignedDescription(m_key, kVersion, kHostPath, package));

    QProcess monitor;
    monitor.setWorkingDirectory(f.prog);
    monitor.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.3; touch monitor-ended")});
    QVERIFY(monitor.waitForStarted());

    QString log;
    QCOMPARE(runInstaller(monitor.processId(), f, &log), 0);
    monitor.waitForFinished();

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

void TestUpdateInstaller::refusesPackage_data()
{
    QTest::addColumn<QStringList>("members");  // of src; empty: not a tar.gz at all
    QTest::addColumn<QString>("tamper");       // what differs from a correctly signed hand-over
    QTest::addColumn<QString>("why");          // in the installer's log

    const QStringList plain{"data.txt"};
    QTest::newRow("member in the parent folder") << QStringList{"data.txt", "../x"} << "" << "leaves the program folder";
    QTest::newRow("member climbing out of a subfolder") << QStringList{"data.txt", "sub/../../x"} << "" << "leaves the program folder";
    QTest::newRow("absolute member") << QStringList{"data.txt", "<root>/x"} << "" << "leaves the program folder";
    QTest::newRow("symbolic link") << QStringList{"data.txt", "link"} << "" << "not a plain file";
    QTest::newRow("setuid member") << QStringList{"data.txt", "setuid"} << "" << "setuid";
    QTest::newRow("setgid member") << QStringList{"data.txt", "setgid"} << "" << "setuid or setgid";
    QTest::newRow("world-writable member") << QStringList{"data.txt", "open"} << "" << "writable by everyone";
    QTest::newRow("member named like the update's journal") << QStringList{"data.txt", "ridewatch-update.journal"} << "" << "keeps for itself";
    QTest::newRow("file over a folder") << QStringList{"data.txt", "folder"} << "" << "cannot replace folder";
    QTest::newRow("not a package") << QStringList{} << "" << "not a readable tar.gz";
    QTest::newRow("package changed after signing") << plain << "package" << "SHA-256";
    QTest::newRow("version changed after signing") << plain << "version" << "signature";
    QTest::newRow("signed with another key") << plain << "key" << "signature";
    QTest::newRow("no key in the program folder") << plain << "no key" << "update_public_key";
    QTest::newRow("program of another version") << QStringList{"data.txt", "ridewatch"} << "note" << "carries version";
    QTest::newRow("not newer than the installed program") << plain << "installed" << "not newer";
    QTest::newRow("package over the size cap") << plain << "cap" << "update_max_package_bytes";
}

void TestUpdateInstaller::refusesPackage()
{
    QFETCH(QStringList, members);
    QFETCH(QString, tamper);
    QFETCH(QString, why);

    Folder f;
    makeFolder(f);
    QVERIFY(WriteFile(f.prog + "/folder/inside.txt", "inside"));
    QVERIFY(WriteFile(f.src + "/data.txt", "new data"));
    QVERIFY(WriteFile(f.src + "/folder", "a file"));
    QVERIFY(WriteFile(f.src + "/sub/y", "y"));
    QVERIFY(WriteFile(f.src + "/setuid", "s", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(WriteFile(f.src + "/setgid", "s", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(::chmod(QFile::encodeName(f.src + "/setuid").constData(), 04755) == 0);
    QVERIFY(::chmod(QFile::encodeName(f.src + "/setgid").constData(), 02755) == 0);
    QVERIFY(WriteFile(f.src + "/open", "o"));
    QVERIFY(WriteFile(f.src + "/ridewatch-update.journal", "ridewatch update journal 1\nstate installed\n"));
    QVERIFY(::chmod(QFile::encodeName(f.src + "/open").constData(), 0666) == 0);
    QVERIFY(WriteFile(f.root.filePath(QStringLiteral("x")), "outside"));
    QVERIFY(QFile::link(QStringLiteral("/tmp"), f.src + "/link"));
    // An executable of this project: its version note is the build's, not the one announced.
    QVERIFY(QFile::copy(m_installer, f.src + "/ridewatch"));
    if (tamper == QLatin1String("installed")) {
        QFile::remove(f.prog + "/ridewatch");
        QVERIFY(QFile::copy(m_installer, f.prog + "/ridewatch"));
    }

    for (QString& m : members)
        m.replace(QLatin1String("<root>"), f.root.path());
    QByteArray package = members.isEmpty() ? QByteArray("this is not a tar.gz") : TarGz(f.src, members);
    QString version = kVersion;
    if (tamper == QLatin1String("installed")) {
        // The build's own version, announced as if it were new.
        version = QString::fromLatin1(QByteArray(RIDEWATCH_PROJECT_VERSION));
    }
    UpdateDescription d = SignedDescription(tamper == QLatin1String("key") ? SigningKey::make() : m_key,
                                            version, kHostPath, package);
    if (tamper == QLatin1String("package"))
        package[package.size() / 2] = char(package[package.size() / 2] ^ 0x20);
    if (tamper == QLatin1String("version"))
        d.version = QStringLiteral("1.0.0.3");
    if (tamper == QLatin1String("no key"))
        QVERIFY(WriteFile(f.prog + "/ridewatch.conf", "[settings]\n"));
    if (tamper == QLatin1String("cap"))
        QVERIFY(WriteFile(f.prog + "/ridewatch.conf",
                          m_key.conf("update_max_package_bytes=" + QByteArray::number(package.size() - 1) + '\n')));
    handOver(f, package, d);
    const QMap<QString, QByteArray> before = Snapshot(f.root.path());

    QString log;
    QVERIFY(runInstaller(endedPid(), f, &log) != 0);

    QVERIFY2(log.contains(why), qPrintable(log));
    QCOMPARE(withoutBookkeeping(Snapshot(f.root.path())), withoutBookkeeping(before));
    QVERIFY(!QFile::exists(f.package));
    QVERIFY(!QFile::exists(f.description));
    // The failed version is remembered and the old program comes back, once.
    QCOMPARE(ReadFile(FailedUpdate::filePath(f.prog)).trimmed(), d.version.toLatin1());
    if (tamper != QLatin1String("installed"))
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(f.prog + "/started"), QByteArray("old\n"), 10000);
}

void TestUpdateInstaller::monitorThatDoesNotEndGetsNothing()
{
    Folder f;
    makeFolder(f);
    QVERIFY(WriteFile(f.src + "/data.txt", "new data"));
    const QByteArray package = TarGz(f.src, {QStringLiteral("data.txt")});
    handOver(f, package, SignedDescription(m_key, kVersion, kHostPath, package));
    QProcess monitor;
    monitor.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(monitor.waitForStarted());

    QString log;
    QCOMPARE(runInstaller(monitor.processId(), f, &log, {QStringLiteral("--wait-ms"), QStringLiteral("300")}), 1);

    QVERIFY2(log.contains(QLatin1String("still running")), qPrintable(log));
    QCOMPARE(ReadFile(f.prog + "/data.txt"), QByteArray("old data"));
    QVERIFY(!QFile::exists(f.package));
    QVERIFY(!QFile::exists(f.description));
    QCOMPARE(ReadFile(FailedUpdate::filePath(f.prog)).trimmed(), kVersion.toLatin1());
    // The monitor still runs: a second copy would end at once, so none is started.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(f.prog + "/started"));
    monitor.kill();
    monitor.waitForFinished();
}

QTEST_GUILESS_MAIN(TestUpdateInstaller)
#include "tst_installer.moc"
