// Where the monitor keeps its files: a portable folder keeps everything beside the executable;
// a system-wide install (read-only or marked) keeps the operator's files in the XDG folders and
// layers the deployment settings. Tests run as root, where permissions do not bite, so the
// read-only case comes through the rule's writable check.

#include "common/AppConfig.h"
#include "common/FileLocations.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

}  // namespace

class TestFileLocations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ruleChoosesTheLayout_data();
    void ruleChoosesTheLayout();
    void userFoldersFollowXdg_data();
    void userFoldersFollowXdg();
    void systemFolderStandIn_data();
    void systemFolderStandIn();
    void deploymentSettingsLayer_data();
    void deploymentSettingsLayer();
    void writableFoldersAreMade();
};

void TestFileLocations::ruleChoosesTheLayout_data()
{
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("marker");
    QTest::addColumn<bool>("systemWide");
    QTest::newRow("portable folder") << true << false << false;
    QTest::newRow("read-only folder") << false << false << true;
    QTest::newRow("installed, writable by this user") << true << true << true;
    QTest::newRow("installed, read-only") << false << true << true;
}

void TestFileLocations::ruleChoosesTheLayout()
{
    QFETCH(bool, writable);
    QFETCH(bool, marker);
    QFETCH(bool, systemWide);
    QTemporaryDir program;
    QTemporaryDir home;
    if (marker)
        QVERIFY(writeFile(QDir(program.path()).filePath(FileLocations::installMarkerName()), "installed\n"));
    const UserFolders user{home.filePath(QStringLiteral("config")), home.filePath(QStringLiteral("state"))};
    QString asked;
    const FileLocations l = FileLocations::forProgram(
        program.path(),
        [&](const QString& dir) {
            asked = dir;
            return writable;
        },
        user);

    QCOMPARE(l.programDir, program.path());
    if (!marker)
        QCOMPARE(asked, program.path());
    QCOMPARE(l.selfUpdate, !systemWide);
    if (!systemWide) {
        QCOMPARE(l.settingsDir, program.path());
        QCOMPARE(l.logDir, program.path());
        QCOMPARE(l.configFiles, QStringList{program.filePath(QStringLiteral("ridewatch.conf"))});
        QCOMPARE(l.tableDirs, QStringList{program.path()});
        return;
    }
    QCOMPARE(l.settingsDir, home.filePath(QStringLiteral("config/ridewatch")));
    QCOMPARE(l.logDir, home.filePath(QStringLiteral("state/ridewatch")));
    QCOMPARE(l.configFiles, (QStringList{QStringLiteral("/etc/ridewatch/ridewatch.conf"),
                                         home.filePath(QStringLiteral("config/ridewatch/ridewatch.conf"))}));
    QCOMPARE(l.tableDirs, (QStringList{program.path(), QStringLiteral("/etc/ridewatch")}));
}

void TestFileLocations::userFoldersFollowXdg_data()
{
    QTest::addColumn<QByteArray>("configHome");
    QTest::addColumn<QByteArray>("stateHome");
    QTest::addColumn<QString>("expectedConfig");  // "~" stands for the home folder
    QTest::addColumn<QString>("expectedState");
    QTest::newRow("set") << QByteArray("/srv/u/cfg") << QByteArray("/srv/u/st/") << "/srv/u/cfg" << "/srv/u/st";
    QTest::newRow("unset") << QByteArray() << QByteArray() << "~/.config" << "~/.local/state";
    QTest::newRow("relative paths are ignored") << QByteArray("cfg") << QByteArray("./st") << "~/.config"
                                                << "~/.local/state";
}

void TestFileLocations::userFoldersFollowXdg()
{
    QFETCH(QByteArray, configHome);
    QFETCH(QByteArray, stateHome);
    QFETCH(QString, expectedConfig);
    QFETCH(QString, expectedState);
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    qputenv("HOME", "/home/operator");
    auto set = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("XDG_CONFIG_HOME", configHome);
    set("XDG_STATE_HOME", stateHome);
    const UserFolders user = UserFolders::fromEnvironment();
    qputenv("HOME", savedHome);
    set("XDG_CONFIG_HOME", savedConfig.isEmpty() ? QByteArray() : savedConfig);
    set("XDG_STATE_HOME", savedState.isEmpty() ? QByteArray() : savedState);

    expectedConfig.replace(QLatin1Char('~'), QStringLiteral("/home/operator"));
    expectedState.replace(QLatin1Char('~'), QStringLiteral("/home/operator"));
    QCOMPARE(user.configHome, expectedConfig);
    QCOMPARE(user.stateHome, expectedState);
}

void TestFileLocations::systemFolderStandIn_data()
{
    QTest::addColumn<QByteArray>("standIn");  // RIDEWATCH_SYSTEM_CONFIG_DIR; null: unset
    QTest::addColumn<QString>("expected");
    QTest::newRow("unset") << QByteArray() << "/etc/ridewatch";
    QTest::newRow("an unpacked tree") << QByteArray("/tmp/tree/etc/ridewatch/") << "/tmp/tree/etc/ridewatch";
    QTest::newRow("relative paths are ignored") << QByteArray("etc/ridewatch") << "/etc/ridewatch";
}

void TestFileLocations::systemFolderStandIn()
{
    QFETCH(QByteArray, standIn);
    QFETCH(QString, expected);
    if (standIn.isNull())
        qunsetenv("RIDEWATCH_SYSTEM_CONFIG_DIR");
    else
        qputenv("RIDEWATCH_SYSTEM_CONFIG_DIR", standIn);
    QTemporaryDir program;
    QTemporaryDir home;
    const UserFolders user{home.filePath(QStringLiteral("config")), home.filePath(QStringLiteral("state"))};
    const FileLocations l = FileLocations::forProgram(program.path(), [](const QString&) { return false; }, user);
    qunsetenv("RIDEWATCH_SYSTEM_CONFIG_DIR");
    QCOMPARE(l.configFiles.value(0), expected + QStringLiteral("/ridewatch.conf"));
    QCOMPARE(l.tableDirs, (QStringList{program.path(), expected}));
}

void TestFileLocations::deploymentSettingsLayer_data()
{
    QTest::addColumn<bool>("besideProgram");  // a ridewatch.conf in the program folder
    QTest::addColumn<bool>("system");         // one in the system folder
    QTest::addColumn<bool>("user");           // one in the user's folder
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("phone");
    QTest::newRow("none: defaults") << false << false << false << "127.0.0.1" << 26200 << "";
    QTest::newRow("system only") << false << true << false << "sys.example" << 26201 << "02-1111";
    QTest::newRow("user's keys win, the others stay") << false << true << true << "user.example" << 26201
                                                      << "02-1111";
    QTest::newRow("program folder hides the system file") << true << true << false << "prog.example" << 26200
                                                          << "";
    QTest::newRow("program folder, then the user's") << true << true << true << "user.example" << 26200 << "";
}

void TestFileLocations::deploymentSettingsLayer()
{
    QFETCH(bool, besideProgram);
    QFETCH(bool, system);
    QFETCH(bool, user);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, phone);
    QTemporaryDir root;
    const QString programDir = root.filePath(QStringLiteral("program"));
    const QString systemDir = root.filePath(QStringLiteral("etc"));
    const UserFolders folders{root.filePath(QStringLiteral("config")), root.filePath(QStringLiteral("state"))};
    const FileLocations l = [&] {
        for (const QString& dir : QStringList{programDir, systemDir, folders.configHome + QStringLiteral("/ridewatch")})
            QDir().mkpath(dir);
        if (besideProgram)
            writeFile(programDir + QStringLiteral("/ridewatch.conf"), "[settings]\nweb_host=prog.example\n");
        if (system)
            writeFile(systemDir + QStringLiteral("/ridewatch.conf"),
                      "[settings]\nweb_host=sys.example\ndispatch_port=26201\nsupport_phone=02-1111\n");
        if (user)
            writeFile(folders.configHome + QStringLiteral("/ridewatch/ridewatch.conf"),
                      "[settings]\nweb_host=user.example\n");
        return FileLocations::systemWide(programDir, folders, systemDir);
    }();

    const AppConfig config = AppConfig::fromFiles(l.configFiles);
    QCOMPARE(config.web_host, host);
    QCOMPARE(config.dispatch_port, port);
    QCOMPARE(config.support_phone, phone);
}

void TestFileLocations::writableFoldersAreMade()
{
    QTemporaryDir root;
    const FileLocations l = FileLocations::systemWide(
        root.filePath(QStringLiteral("program")),
        UserFolders{root.filePath(QStringLiteral("a/config")), root.filePath(QStringLiteral("b/state"))},
        root.filePath(QStringLiteral("etc")));
    QVERIFY(l.makeWritableFolders());
    QVERIFY(QFileInfo(l.settingsDir).isDir());
    QVERIFY(QFileInfo(l.logDir).isDir());
    // Nothing is made in the program folder or the system folder.
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("program"))));
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("etc"))));

    // A folder that cannot be made is reported.
    QVERIFY(QFile(root.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly));
    const FileLocations blocked = FileLocations::systemWide(
        root.path(), UserFolders{root.filePath(QStringLiteral("file/config")), root.filePath(QStringLiteral("state"))});
    QVERIFY(!blocked.makeWritableFolders());
}

QTEST_GUILESS_MAIN(TestFileLocations)
#include "tst_file_locations.moc"
