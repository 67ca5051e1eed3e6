// Where the monitor keeps its files: a portable folder keeps everything beside the executable;
// a system-wide install (read-only or marked) keeps the operator's files in the XDG folders and
// layers the deployment settings. The rule's cases come through a stand-in writable check; the
// real check is asked about real folders in a child process (see folderAsTheProgramFindsIt).

#include "common/AppConfig.h"
#include "common/FileLocations.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// What a real folder is to the user who checks it.
enum class Access { Writable, NotTheUsers, ReadOnlyMount };

// The account the check runs as when the tests run as root: root may write to any folder
// whatever its modes, so only an unprivileged account meets a folder it may not write to.
constexpr uid_t kUnprivileged = 65534;

QByteArray systemError(const char* step)
{
    return QByteArray(step) + ": " + QByteArray(std::strerror(errno));
}

bool writeProcFile(const char* path, const QByteArray& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
    if (fd >= 0)
        ::close(fd);
    return written;
}

// In the child, before the check: becomes the user the row asks for, or mounts the folder
// read-only where only this process sees it. Empty, or what failed.
QByteArray becomeTheChecker(Access access, const QByteArray& dir)
{
    const bool root = ::geteuid() == 0;
    if (access != Access::ReadOnlyMount) {
        if (!root)
            return {};
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivileged) != 0 || ::setuid(kUnprivileged) != 0)
            return systemError("dropping root");
        return {};
    }
    // A read-only mount stops every user, root included, which permissions never do for root.
    // It is made in a mount namespace of this child's own, so nothing else sees it; without
    // root, a user namespace gives the right to mount there (as `unshare -rm` does).
    if (root) {
        if (::unshare(CLONE_NEWNS) != 0)
            return systemError("unshare(CLONE_NEWNS)");
    } else {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return systemError("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
        if (!writeProcFile("/proc/self/setgroups", "deny")
            || !writeProcFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
            || !writeProcFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
            return systemError("mapping the user namespace");
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return systemError("making the mounts private");
    if (::mount(dir.constData(), dir.constData(), nullptr, MS_BIND, nullptr) != 0)
        return systemError("bind-mounting the folder");
    if (::mount(nullptr, dir.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return systemError("remounting the folder read-only");
    return {};
}

// Forks; the child becomes the checker and applies the program's own rule, with its own
// writable check, to dir. "portable", "installed", or why the child could not check.
QByteArray folderAsTheProgramFindsIt(Access access, const QString& dir)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return systemError("pipe");
    const QByteArray path = QFile::encodeName(dir);
    const pid_t child = ::fork();
    if (child < 0)
        return systemError("fork");
    if (child == 0) {
        ::close(out[0]);
        QByteArray answer = becomeTheChecker(access, path);
        if (answer.isEmpty())
            answer = FileLocations::forProgram(dir).selfUpdate ? "portable" : "installed";
        (void)!::write(out[1], answer.constData(), size_t(answer.size()));
        ::_exit(0);
    }
    ::close(out[1]);
    QByteArray answer;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        answer.append(buffer, qMax<ssize_t>(n, 0));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return answer;
}

}  // namespace

Q_DECLARE_METATYPE(Access)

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
    void realFolderAsTheProgramFindsIt_data();
    void realFolderAsTheProgramFindsIt();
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
    const UserFolders user{home.filePath(QStringLiteral("config")), home.filePath(QStringLiteral("state")),
                           home.filePath(QStringLiteral("data"))};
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
        QCOMPARE(l.historyFile, program.filePath(QStringLiteral("ridewatch-history.db")));
        return;
    }
    QCOMPARE(l.settingsDir, home.filePath(QStringLiteral("config/ridewatch")));
    QCOMPARE(l.logDir, home.filePath(QStringLiteral("state/ridewatch")));
    QCOMPARE(l.historyFile, home.filePath(QStringLiteral("data/ridewatch/history.db")));
    QCOMPARE(l.configFiles, (QStringList{QStringLiteral("/etc/ridewatch/ridewatch.conf"),
                                         home.filePath(QStringLiteral("config/ridewatch/ridewatch.conf"))}));
    QCOMPARE(l.tableDirs, (QStringList{program.path(), QStringLiteral("/etc/ridewatch")}));
}

void TestFileLocations::userFoldersFollowXdg_data()
{
    QTest::addColumn<QByteArray>("configHome");
    QTest::addColumn<QByteArray>("stateHome");
    QTest::addColumn<QByteArray>("dataHome");
    QTest::addColumn<QString>("expectedConfig");  // "~" stands for the home folder
    QTest::addColumn<QString>("expectedState");
    QTest::addColumn<QString>("expectedData");
    QTest::newRow("set") << QByteArray("/srv/u/cfg") << QByteArray("/srv/u/st/") << QByteArray("/srv/u/data")
                         << "/srv/u/cfg" << "/srv/u/st" << "/srv/u/data";
    QTest::newRow("unset") << QByteArray() << QByteArray() << QByteArray() << "~/.config" << "~/.local/state"
                           << "~/.local/share";
    QTest::newRow("relative paths are ignored") << QByteArray("cfg") << QByteArray("./st") << QByteArray("data")
                                                << "~/.config" << "~/.local/state" << "~/.local/share";
}

void TestFileLocations::userFoldersFollowXdg()
{
    QFETCH(QByteArray, configHome);
    QFETCH(QByteArray, stateHome);
    QFETCH(QByteArray, dataHome);
    QFETCH(QString, expectedConfig);
    QFETCH(QString, expectedState);
    QFETCH(QString, expectedData);
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", "/home/operator");
    auto set = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("XDG_CONFIG_HOME", configHome);
    set("XDG_STATE_HOME", stateHome);
    set("XDG_DATA_HOME", dataHome);
    const UserFolders user = UserFolders::fromEnvironment();
    qputenv("HOME", savedHome);
    set("XDG_CONFIG_HOME", savedConfig.isEmpty() ? QByteArray() : savedConfig);
    set("XDG_STATE_HOME", savedState.isEmpty() ? QByteArray() : savedState);
    set("XDG_DATA_HOME", savedData.isEmpty() ? QByteArray() : savedData);

    expectedConfig.replace(QLatin1Char('~'), QStringLiteral("/home/operator"));
    expectedState.replace(QLatin1Char('~'), QStringLiteral("/home/operator"));
    expectedData.replace(QLatin1Char('~'), QStringLiteral("/home/operator"));
    QCOMPARE(user.configHome, expectedConfig);
    QCOMPARE(user.stateHome, expectedState);
    QCOMPARE(user.dataHome, expectedData);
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
        UserFolders{root.filePath(QStringLiteral("a/config")), root.filePath(QStringLiteral("b/state")),
                    root.filePath(QStringLiteral("c/data"))},
        root.filePath(QStringLiteral("etc")));
    QVERIFY(l.makeWritableFolders());
    QVERIFY(QFileInfo(l.settingsDir).isDir());
    QVERIFY(QFileInfo(l.logDir).isDir());
    QVERIFY(QFileInfo(root.filePath(QStringLiteral("c/data/ridewatch"))).isDir());
    QVERIFY(!QFileInfo::exists(l.historyFile));  // the folder only; the history makes its file
    // Nothing is made in the program folder or the system folder.
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("program"))));
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("etc"))));

    // A folder that cannot be made is reported.
    QVERIFY(QFile(root.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly));
    const FileLocations blocked = FileLocations::systemWide(
        root.path(), UserFolders{root.filePath(QStringLiteral("file/config")), root.filePath(QStringLiteral("state"))});
    QVERIFY(!blocked.makeWritableFolders());
}

void TestFileLocations::realFolderAsTheProgramFindsIt_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("a folder the user may write to") << Access::Writable << QByteArray("portable");
    QTest::newRow("a folder the user may not write to") << Access::NotTheUsers << QByteArray("installed");
    QTest::newRow("a read-only mount, even for root") << Access::ReadOnlyMount << QByteArray("installed");
}

void TestFileLocations::realFolderAsTheProgramFindsIt()
{
    // The real writable check on real folders. As root (as the suite runs here) the check runs
    // as an unprivileged account, the folder owned by it or by root; as any other user, the
    // user's own folder, then the same made read-only by its modes.
    QFETCH(Access, access);
    QFETCH(QByteArray, expected);
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    // The unprivileged account must reach the folder to find it writable.
    QVERIFY(QFile::setPermissions(parent.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup
                                                     | QFile::ExeGroup));
    const QString program = parent.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkdir(program));
    const QByteArray path = QFile::encodeName(program);
    QCOMPARE(::chmod(path.constData(), 0755), 0);
    const bool root = ::geteuid() == 0;
    if (access == Access::Writable && root)
        QCOMPARE(::chown(path.constData(), kUnprivileged, kUnprivileged), 0);
    if (access == Access::NotTheUsers && !root)
        QCOMPARE(::chmod(path.constData(), 0555), 0);

    QCOMPARE(folderAsTheProgramFindsIt(access, program), expected);
}

QTEST_GUILESS_MAIN(TestFileLocations)
#include "tst_file_locations.moc"
