// ridewatch-update run as a real process on a temporary program folder: it waits for the
// monitor to end, swaps the package's files in and starts the new program; an unsafe or
// unusable package changes nothing.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void writeFile(const QString& path, const QByteArray& content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(content);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Members are taken as written (-P), so a name like "../x" stays in the archive.
bool makePackage(const QString& from, const QStringList& members, const QString& package)
{
    QProcess tar;
    tar.setWorkingDirectory(from);
    tar.start(QStringLiteral("tar"), QStringList{QStringLiteral("-czPf"), package} + members);
    return tar.waitForFinished(30000) && tar.exitCode() == 0;
}

// Every entry below dir with its content, to see that nothing changed.
QMap<QString, QByteArray> snapshot(const QString& dir)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = QDir(dir).relativeFilePath(info.filePath());
        entries.insert(rel, info.isSymLink() ? "<link>" : info.isDir() ? "<dir>" : readFile(info.filePath()));
    }
    return entries;
}

qint64 endedPid()
{
    QProcess p;
    p.start(QStringLiteral("true"));
    p.waitForFinished();
    return p.processId() ? p.processId() : 999999;
}

} // namespace

class TestUpdateInstaller : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void installsAfterMonitorEnds();
    void refusesPackage_data();
    void refusesPackage();

private:
    int runInstaller(qint64 pid, const QString& package, const QString& programDir, QString* log);

    QString m_installer;
};

void TestUpdateInstaller::initTestCase()
{
    m_installer = QDir(qEnvironmentVariable("RIDEWATCH_BIN_DIR")).filePath(QStringLiteral("ridewatch-update"));
    QVERIFY2(QFileInfo(m_installer).isExecutable(), qPrintable(m_installer));
}

int TestUpdateInstaller::runInstaller(qint64 pid, const QString& package, const QString& programDir,
                                      QString* log)
{
    QProcess installer;
    installer.start(m_installer, {QString::number(pid), package, programDir, QStringLiteral("ridewatch")});
    if (!installer.waitForFinished(60000))
        return -1;
    *log = QString::fromLocal8Bit(installer.readAllStandardError());
    return installer.exitStatus() == QProcess::NormalExit ? installer.exitCode() : -1;
}

void TestUpdateInstaller::installsAfterMonitorEnds()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString prog = root.filePath(QStringLiteral("prog"));
    const QString src = root.filePath(QStringLiteral("src"));
    writeFile(prog + "/ridewatch", "#!/bin/sh\ntouch started-old\n", true);
    writeFile(prog + "/data.txt", "old data");
    writeFile(prog + "/keep.txt", "kept");
    // The new program notes whether the monitor had ended before it was started.
    writeFile(src + "/ridewatch",
              "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n[ -e monitor-ended ] && touch started-after-monitor\n"
              "touch started\n",
              true);
    writeFile(src + "/data.txt", "new data");
    writeFile(src + "/lib/added.txt", "added");
    const QString package = prog + "/ridewatch-update-test.pkg";
    QVERIFY(makePackage(src, {QStringLiteral(".")}, package));

    QProcess monitor;
    monitor.setWorkingDirectory(prog);
    monitor.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 1; touch monitor-ended")});
    QVERIFY(monitor.waitForStarted());

    QString log;
    QCOMPARE(runInstaller(monitor.processId(), package, prog, &log), 0);
    monitor.waitForFinished();

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(prog + "/started"), 10000);
    QVERIFY2(QFile::exists(prog + "/started-after-monitor"), qPrintable(log));
    QVERIFY(!QFile::exists(prog + "/started-old"));
    QCOMPARE(readFile(prog + "/data.txt"), QByteArray("new data"));
    QCOMPARE(readFile(prog + "/lib/added.txt"), QByteArray("added"));
    QCOMPARE(readFile(prog + "/keep.txt"), QByteArray("kept"));
    QVERIFY(QFileInfo(prog + "/ridewatch").isExecutable());
    // No package, staging folder or kept old file remains.
    const QStringList left = QDir(prog).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left, (QStringList{"data.txt", "keep.txt", "lib", "monitor-ended", "ridewatch", "started",
                                "started-after-monitor"}));
}

void TestUpdateInstaller::refusesPackage_data()
{
    QTest::addColumn<QStringList>("members");

    QTest::newRow("member in the parent folder") << QStringList{"data.txt", "../x"};
    QTest::newRow("member climbing out of a subfolder") << QStringList{"data.txt", "sub/../../x"};
    QTest::newRow("absolute member") << QStringList{"data.txt", "<root>/x"};
    QTest::newRow("symbolic link") << QStringList{"data.txt", "link"};
    // data.txt is swapped in first and must be put back when "folder" cannot be replaced.
    QTest::newRow("file over a folder") << QStringList{"data.txt", "folder"};
    QTest::newRow("not a package") << QStringList{};
}

void TestUpdateInstaller::refusesPackage()
{
    QFETCH(QStringList, members);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString prog = root.filePath(QStringLiteral("prog"));
    const QString src = root.filePath(QStringLiteral("src"));
    writeFile(prog + "/ridewatch", "#!/bin/sh\ntouch started\n", true);
    writeFile(prog + "/data.txt", "old data");
    writeFile(prog + "/folder/inside.txt", "inside");
    writeFile(src + "/data.txt", "new data");
    writeFile(src + "/folder", "a file");
    writeFile(src + "/sub/y", "y");
    writeFile(root.filePath(QStringLiteral("x")), "outside");
    QVERIFY(QFile::link(QStringLiteral("/tmp"), src + "/link"));

    const QString package = prog + "/ridewatch-update-test.pkg";
    for (QString& m : members)
        m.replace(QLatin1String("<root>"), root.path());
    if (members.isEmpty())
        writeFile(package, "this is not a tar.gz");
    else
        QVERIFY(makePackage(src, members, package));
    const QMap<QString, QByteArray> before = snapshot(root.path());

    QString log;
    QVERIFY(runInstaller(endedPid(), package, prog, &log) != 0);

    QMap<QString, QByteArray> after = snapshot(root.path());
    QMap<QString, QByteArray> expected = before;
    // The refused package itself is removed; everything else is as it was.
    expected.remove(QStringLiteral("prog/ridewatch-update-test.pkg"));
    QCOMPARE(after, expected);
    QVERIFY(!log.isEmpty());
}

QTEST_GUILESS_MAIN(TestUpdateInstaller)
#include "tst_installer.moc"
