// The update as an operator meets it, end to end with real processes: ridewatch-sim announces
// a version over HTTPS, the real monitor runs (offscreen) from a temporary program folder
// with the real installer beside it. A correctly signed newer package ends the monitor by
// itself, is swapped in and started; a tampered package, a tampered description, an older
// package announced as newer, a package over the size cap or a version that failed before
// installs nothing and the login is offered as usual. The same cases run once more in this process, to see the window.
// The key and the descriptions are made as a publisher makes them, with ridewatch-update
// --keygen and --sign: what those write is what the monitor and the installer accept.

#include "app/MonitorProgram.h"
#include "app/Tmainf.h"
#include "monitor/MonitorView.h"
#include "platform/BrowserSetup.h"
#include "platform/FailedUpdate.h"
#include "tests/common/ProjectVersion.h"
#include "tests/sim/SimProcess.h"
#include "tests/update/UpdateFixture.h"

#include <QApplication>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

// Newer than the build, whatever the build's version.
const QString kNewVersion = NextProjectVersion();
const QString kPackageName = QStringLiteral("ridewatch-%1.tar.gz").arg(kNewVersion);
const QString kHostPath = QStringLiteral("/smartupdate/ridewatch/") + kPackageName;
// Files of the program folder that no package touches.
const QMap<QString, QByteArray> kDataFiles{
    {"Info.log", "2026-01-01 10:00:00 step\r\nstatement\r\n"},
    {"SQLMTSetup.bin", "short: ignored"},
    {"SQLMTMan.bin", "short: ignored"}};

// How the web service announces the update.
enum Served {
    Signed,            // a newer package, described and signed as published
    TamperedPackage,   // the package's bytes changed on the server after signing
    TamperedDescription, // a different package with its size and hash put into the description
    ReplayedOlder,     // an older signed package, its description re-labelled as newer
    ProgramOfOtherVersion, // signed, but its program carries another version note
    OverTheCap,        // signed, but larger than the monitor's update_max_package_bytes
};

enum Outcome {
    Installed,      // the monitor ends by itself, the new program runs
    LoginOffered,   // nothing installed, the monitor offers the login
    InstallFailed,  // the installer refuses; the old program comes back and offers the login
};

// Every process started from exe (the installer starts programs detached, so they are not
// the test's children).
QList<qint64> processesOf(const QString& exe)
{
    QList<qint64> pids;
    const QString target = QFileInfo(exe).canonicalFilePath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == target)
            pids.append(pid);
    }
    return pids;
}

// Runs ridewatch-update with arguments; its standard output, or nothing when it failed.
QByteArray publisherCommand(const QStringList& arguments)
{
    QProcess p;
    p.start(qEnvironmentVariable("RIDEWATCH_BIN_DIR") + QStringLiteral("/ridewatch-update"), arguments);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("ridewatch-update %s: %s", qPrintable(arguments.join(u' ')), p.readAllStandardError().constData());
        return {};
    }
    return p.readAllStandardOutput();
}

bool isLeftover(const QString& name)
{
    return name.endsWith(QLatin1String(".pkg")) || name.endsWith(QLatin1String(".inf"))
        || name.startsWith(QLatin1String(".update-staging-")) || name.endsWith(QLatin1String(".journal"))
        || name.endsWith(QLatin1String(".old"));
}

} // namespace

class TestUpdateSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void session_data();
    void session();
    void refusedUpdateInTheWindow_data();
    void refusedUpdateInTheWindow();

private:
    void addRefusals();
    // Puts the description and package of `served` into the simulator's update folder.
    void publish(Served served);
    // A program folder with the real monitor and installer, settings for the simulator.
    void makeProgramFolder(QTemporaryDir& dir, const QString& failedBefore, Served served);
    // The description ridewatch-update --sign prints for the package in file, as version.
    UpdateDescription sign(const QString& file, const QString& version);

    SimProcess m_sim;
    QTemporaryDir m_work;
    QString m_updateDir;
    QString m_caFile;
    SigningKey m_key;
    QString m_secretKeyFile;
    QByteArray m_monitorBytes;
};

void TestUpdateSession::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(m_work.isValid());
    m_updateDir = m_work.filePath(QStringLiteral("update"));
    m_caFile = m_work.filePath(QStringLiteral("ca.pem"));
    QVERIFY(QDir().mkpath(m_updateDir));
    QVERIFY2(!kNewVersion.isEmpty(), "no project version under RIDEWATCH_SOURCE_DIR");
    QVERIFY(m_sim.start({QStringLiteral("--update-dir"), m_updateDir, QStringLiteral("--ca-out"), m_caFile,
                         QStringLiteral("--staff"), QStringLiteral("0"), QStringLiteral("--no-random-requests")}));
    // The publisher's key: the secret in a file, the public key as the line for ridewatch.conf.
    m_secretKeyFile = m_work.filePath(QStringLiteral("secret.key"));
    const QByteArray printed = publisherCommand({QStringLiteral("--keygen"), m_secretKeyFile}).trimmed();
    QVERIFY2(printed.startsWith("update_public_key="), printed.constData());
    m_key.publicKey = QByteArray::fromBase64(printed.mid(printed.indexOf('=') + 1));
    m_key.secretKey = QByteArray::fromBase64(ReadFile(m_secretKeyFile).trimmed());
    QCOMPARE(m_key.publicKey.size(), qsizetype(UpdateSignature::PublicKeyBytes));
    m_monitorBytes = ReadFile(qEnvironmentVariable("RIDEWATCH_BIN_DIR") + QStringLiteral("/ridewatch"));
    QVERIFY(m_monitorBytes.size() > 1000);
}

void TestUpdateSession::cleanupTestCase()
{
    m_sim.command(QStringLiteral("quit"));
}

UpdateDescription TestUpdateSession::sign(const QString& file, const QString& version)
{
    const QByteArray text = publisherCommand({QStringLiteral("--sign"), file, version, kHostPath, m_secretKeyFile});
    const UpdateDescription d = UpdateDescription::parse(text);
    if (text.isEmpty() || !d.signatureVerifies(m_key.publicKey))
        qWarning("ridewatch-update --sign printed no description that verifies: %s", text.constData());
    return d;
}

void TestUpdateSession::publish(Served served)
{
    const QString src = m_work.filePath(QStringLiteral("src"));
    QDir(src).removeRecursively();
    // The new program leaves a marker when it starts.
    QVERIFY(WriteFile(src + "/ridewatch", "#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho started > new-program-ran\n",
                      kExecutable));
    QVERIFY(WriteFile(src + "/CHANGES.txt", "what is new\n"));
    if (served == ProgramOfOtherVersion) {
        QFile::remove(src + "/ridewatch");
        QVERIFY(QFile::copy(qEnvironmentVariable("RIDEWATCH_BIN_DIR") + QStringLiteral("/ridewatch-update"),
                            src + "/ridewatch"));
    }
    const QString packageFile = m_work.filePath(kPackageName);
    QByteArray package = TarGz(src, {QStringLiteral(".")});
    QVERIFY(WriteFile(packageFile, package));
    UpdateDescription d = sign(packageFile, kNewVersion);
    QVERIFY(!d.signature.isEmpty());

    if (served == TamperedPackage) {
        package[package.size() / 2] = char(package[package.size() / 2] ^ 0x01);
    } else if (served == TamperedDescription) {
        package += QByteArray(16, '\0');
        d.size = package.size();
        d.sha256 = QCryptographicHash::hash(package, QCryptographicHash::Sha256);
    } else if (served == ReplayedOlder) {
        QVERIFY(WriteFile(src + "/CHANGES.txt", "what was new in 1.0.0.0\n"));
        package = TarGz(src, {QStringLiteral(".")});
        QVERIFY(WriteFile(packageFile, package));
        d = sign(packageFile, QStringLiteral("1.0.0.0"));
        d.version = kNewVersion;
    }
    QVERIFY(WriteFile(m_updateDir + "/ridewatch.inf", d.fileText()));
    QVERIFY(WriteFile(m_updateDir + '/' + kPackageName, package));
}

void TestUpdateSession::makeProgramFolder(QTemporaryDir& dir, const QString& failedBefore, Served served)
{
    QVERIFY(dir.isValid());
    const QString bin = qEnvironmentVariable("RIDEWATCH_BIN_DIR");
    for (const char* name : {"ridewatch", "ridewatch-update"})
        QVERIFY(QFile::copy(bin + '/' + QLatin1String(name), dir.filePath(QLatin1String(name))));
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("ridewatch.conf")),
                      m_key.conf(QStringLiteral("web_host=127.0.0.1\nweb_http_port=%1\nweb_https_port=%2\nca_file=%3\n")
                                     .arg(m_sim.httpPort())
                                     .arg(m_sim.httpsPort())
                                     .arg(m_caFile)
                                     .toUtf8()
                                 // Any package is larger than this.
                                 + (served == OverTheCap ? "update_max_package_bytes=100\n" : ""))));
    for (auto it = kDataFiles.cbegin(); it != kDataFiles.cend(); ++it)
        QVERIFY(WriteFile(dir.filePath(it.key()), it.value()));
    if (!failedBefore.isEmpty())
        QVERIFY(FailedUpdate::write(dir.path(), failedBefore));
}

void TestUpdateSession::addRefusals()
{
    QTest::newRow("tampered package") << int(TamperedPackage) << QString() << int(LoginOffered);
    QTest::newRow("tampered description") << int(TamperedDescription) << QString() << int(LoginOffered);
    QTest::newRow("older package announced as newer") << int(ReplayedOlder) << QString() << int(LoginOffered);
    QTest::newRow("version that failed before") << int(Signed) << kNewVersion << int(LoginOffered);
}

void TestUpdateSession::session_data()
{
    QTest::addColumn<int>("served");
    QTest::addColumn<QString>("failedBefore");
    QTest::addColumn<int>("outcome");
    QTest::newRow("newer signed version") << int(Signed) << QString() << int(Installed);
    QTest::newRow("newer than the version that failed") << int(Signed) << ProjectVersion() << int(Installed);
    addRefusals();
    QTest::newRow("package over the size cap") << int(OverTheCap) << QString() << int(LoginOffered);
    QTest::newRow("program of another version") << int(ProgramOfOtherVersion) << QString() << int(InstallFailed);
}

void TestUpdateSession::session()
{
    QFETCH(int, served);
    QFETCH(QString, failedBefore);
    QFETCH(int, outcome);
    publish(Served(served));
    QTemporaryDir prog;
    makeProgramFolder(prog, failedBefore, Served(served));
    QTemporaryDir runtime;  // the single-copy lock of this test's own monitors
    QVERIFY(runtime.isValid());

    QProcess monitor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    monitor.setProcessEnvironment(env);
    monitor.setWorkingDirectory(prog.path());
    monitor.start(prog.filePath(QStringLiteral("ridewatch")), {});
    QVERIFY2(monitor.waitForStarted(10000), qPrintable(monitor.errorString()));
    const QString ini = prog.filePath(QStringLiteral("ridewatch.ini"));
    auto leftovers = [&] {
        QStringList left = FilesIn(prog.path());
        left.removeIf([](const QString& name) { return !isLeftover(name); });
        return left;
    };

    if (outcome == LoginOffered) {
        // The login dialog makes the settings file when it first shows.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ini), 20000);
        QCOMPARE(monitor.state(), QProcess::Running);
        QCOMPARE(ReadFile(prog.filePath(QStringLiteral("ridewatch"))), m_monitorBytes);
        QVERIFY(!QFile::exists(prog.filePath(QStringLiteral("new-program-ran"))));
        QCOMPARE(leftovers(), QStringList());
        monitor.kill();
        monitor.waitForFinished();
        const QString err = QString::fromLocal8Bit(monitor.readAllStandardError());
        if (!failedBefore.isEmpty()) {
            const QStringList said = err.split(u'\n', Qt::SkipEmptyParts).filter(QStringLiteral("failed before"));
            QCOMPARE(said.size(), 1);
        }
        return;
    }

    // No window appears after the component's close request: the monitor ends by itself.
    QVERIFY2(monitor.waitForFinished(30000), "the monitor did not end after the hand-over");
    QCOMPARE(monitor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(monitor.exitCode(), 0);
    QVERIFY(!QFile::exists(ini));

    if (outcome == Installed) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(prog.filePath(QStringLiteral("new-program-ran"))), 20000);
        QCOMPARE(ReadFile(prog.filePath(QStringLiteral("CHANGES.txt"))), QByteArray("what is new\n"));
        QVERIFY(ReadFile(prog.filePath(QStringLiteral("ridewatch"))).startsWith("#!/bin/sh"));
        QVERIFY(!QFile::exists(FailedUpdate::filePath(prog.path())));
    } else {
        // The installer refused it, remembered the version and started the old monitor once,
        // which now finds no new version and offers the login.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ini), 30000);
        QCOMPARE(ReadFile(prog.filePath(QStringLiteral("ridewatch"))), m_monitorBytes);
        QCOMPARE(ReadFile(FailedUpdate::filePath(prog.path())).trimmed(), kNewVersion.toLatin1());
        QVERIFY(!QFile::exists(prog.filePath(QStringLiteral("CHANGES.txt"))));
        const QList<qint64> restarted = processesOf(prog.filePath(QStringLiteral("ridewatch")));
        QCOMPARE(restarted.size(), 1);
        QVERIFY(::kill(pid_t(restarted.first()), SIGKILL) == 0);
    }
    for (auto it = kDataFiles.cbegin(); it != kDataFiles.cend(); ++it)
        QCOMPARE(ReadFile(prog.filePath(it.key())), it.value());
    QTRY_COMPARE_WITH_TIMEOUT(leftovers(), QStringList(), 5000);
}

void TestUpdateSession::refusedUpdateInTheWindow_data()
{
    QTest::addColumn<int>("served");
    QTest::addColumn<QString>("failedBefore");
    QTest::addColumn<int>("outcome");
    addRefusals();
    QTest::newRow("package over the size cap") << int(OverTheCap) << QString() << int(LoginOffered);
}

void TestUpdateSession::refusedUpdateInTheWindow()
{
    QFETCH(int, served);
    QFETCH(QString, failedBefore);
    publish(Served(served));
    QTemporaryDir prog;
    makeProgramFolder(prog, failedBefore, Served(served));

    MonitorProgram program(prog.path(), AppConfig::load(prog.path()));
    QVERIFY(program.start());
    Tmainf* mainf = program.mainWindow();
    // The check has ended: no bar left over from a version that was found, then refused;
    // the login comes a moment later as usual.
    QVERIFY(mainf->isVisible());
    QVERIFY(mainf->view()->ProgressBar1->isHidden());
    QVERIFY(!mainf->session.UpdateRunning);
    QVERIFY(mainf->Timer_Login->isActive());
    mainf->Timer_Login->stop();
    QVERIFY(mainf->close());
    QStringList left = FilesIn(prog.path());
    left.removeIf([](const QString& name) { return !isLeftover(name); });
    QCOMPARE(left, QStringList());
}

int main(int argc, char* argv[])
{
    PrepareBrowserEnvironment(0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestUpdateSession test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_update_session.moc"
