// The browser library's environment before it starts: the remote-debugging listener only on
// the loopback interface, and the sandbox turned off only for root, said once on stderr.

#include "platform/BrowserSetup.h"
#include "tests/common/StderrCapture.h"

#include <QtTest>

#include <unistd.h>

namespace {

// Each test puts the process's environment variables into a known state, calls
// PrepareBrowserEnvironment and reads back the variables, in two of the tests with the captured
// stderr as well. The environment is shared by the whole process, so a test sets or clears the
// variables it checks before the call, and cleanup() removes all three afterwards.
const char* const Debugging = "QTWEBENGINE_REMOTE_DEBUGGING";
const char* const NoSandbox = "QTWEBENGINE_DISABLE_SANDBOX";
const char* const Accessibility = "QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY";

// A variable as "unset" or its value.
QString Shown(const char* name)
{
    // The word keeps a missing variable apart from one set to an empty string, which would come
    // back as "".
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : QStringLiteral("unset");
}

// The reverse of Shown(): a row's "unset" removes the variable, so that word can't be used as a
// real value.
void Set(const char* name, const QString& value)
{
    if (value == QLatin1String("unset"))
        qunsetenv(name);
    else
        qputenv(name, value.toUtf8());
}

} // namespace

class TestBrowserSetup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void environment_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("root");
        QTest::addColumn<QString>("debuggingBefore");
        QTest::addColumn<QString>("sandboxBefore");
        QTest::addColumn<QString>("debugging");
        QTest::addColumn<QString>("sandbox");
        QTest::addColumn<bool>("saysNoSandbox");
        QTest::addColumn<bool>("warnsOfDebugging");

        QTest::newRow("port on loopback") << 9222 << false << "unset" << "unset" << "127.0.0.1:9222" << "unset" << false << true;
        QTest::newRow("highest port") << 65535 << false << "unset" << "unset" << "127.0.0.1:65535" << "unset" << false << true;
        // The inherited value must be removed, not just left unreplaced, or it would still open a
        // listener; nothing is printed for it.
        QTest::newRow("port 0 closes an inherited one")
            << 0 << false << "0.0.0.0:9222" << "unset" << "unset" << "unset" << false << false;
        // One past 65535, the highest port: handled like port 0, so the inherited 9222 goes too.
        QTest::newRow("port out of range") << 65536 << false << "9222" << "unset" << "unset" << "unset" << false << false;
        QTest::newRow("negative port") << -1 << false << "unset" << "unset" << "unset" << "unset" << false << false;
        QTest::newRow("root: no sandbox") << 0 << true << "unset" << "unset" << "unset" << "1" << true << false;
        // The variable is already "1", so the call changes nothing and the notice isn't expected
        // again.
        QTest::newRow("root, already without sandbox") << 0 << true << "unset" << "1" << "unset" << "1" << false << false;
        QTest::newRow("root with a port") << 9222 << true << "unset" << "unset" << "127.0.0.1:9222" << "1" << true << true;
        QTest::newRow("not root: sandbox kept") << 9222 << false << "unset" << "unset" << "127.0.0.1:9222" << "unset"
                                                << false << true;
    }
    void environment()
    {
        QFETCH(int, port);
        QFETCH(bool, root);
        QFETCH(QString, debuggingBefore);
        QFETCH(QString, sandboxBefore);
        QFETCH(QString, debugging);
        QFETCH(QString, sandbox);
        QFETCH(bool, saysNoSandbox);
        QFETCH(bool, warnsOfDebugging);
        Set(Debugging, debuggingBefore);
        Set(NoSandbox, sandboxBefore);

        // Capturing starts after the variables are set and ends right after the call, so the text
        // holds only what the call printed.
        StderrCapture capture;
        PrepareBrowserEnvironment(port, root);
        const QByteArray text = capture.take();

        QCOMPARE(Shown(Debugging), debugging);
        QCOMPARE(Shown(NoSandbox), sandbox);
        // One line for each thing worth saying, and nothing else.
        QCOMPARE(text.count('\n'), int(saysNoSandbox) + int(warnsOfDebugging));
        // The line count can't tell which message came: "root with a port" expects 1 + 1 = 2
        // lines, and these two checks tie each message to its flag.
        QCOMPARE(text.contains("--no-sandbox"), saysNoSandbox);
        QCOMPARE(text.contains("every local account can drive the map page"), warnsOfDebugging);
    }

    void theEffectiveUserDecides()
    {
        qunsetenv(NoSandbox);
        StderrCapture capture;
        // Without the second argument the call finds out for itself whether it runs as root, so
        // the expected result follows the account running the test. The output depends on that too
        // and is dropped.
        PrepareBrowserEnvironment(0);
        capture.take();
        QCOMPARE(qEnvironmentVariableIsSet(NoSandbox), ::geteuid() == 0);
    }

    // The map page's content reaches screen readers unless whoever starts the monitor chose.
    void theMapIsExposedToScreenReaders_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // A default QByteArray is null and stands for a variable that isn't set.
        QTest::newRow("not set") << QByteArray() << QByteArray("1");
        QTest::newRow("chosen by the user") << QByteArray("0") << QByteArray("0");
    }

    void theMapIsExposedToScreenReaders()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        if (before.isNull())
            qunsetenv(Accessibility);
        else
            qputenv(Accessibility, before);
        StderrCapture capture;
        PrepareBrowserEnvironment(0, false);
        // Port 0 without root gives neither message, so any output here would be unexpected.
        QCOMPARE(capture.take(), QByteArray());
        QCOMPARE(qgetenv(Accessibility), after);
    }

    // Qt Test runs this after every data row, failed ones included, so no row inherits another's
    // variables.
    void cleanup()
    {
        qunsetenv(Accessibility);
        qunsetenv(Debugging);
        qunsetenv(NoSandbox);
    }
};

QTEST_GUILESS_MAIN(TestBrowserSetup)
#include "tst_browser_setup.moc"
