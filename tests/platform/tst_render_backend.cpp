// How the map view is drawn: the choice over everything the OpenGL probe can report and each
// value of render_backend, and the real program's one line on standard error when it draws
// with the software renderer (on an X server of the test's own, whose OpenGL is Mesa's).

#include "platform/RenderBackend.h"
#include "tests/common/ClosedPort.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Auto = QStringLiteral("auto");
const QString OpenGL = QStringLiteral("opengl");
const QString Software = QStringLiteral("software");

OpenGLProbe Probe(const char* platform, bool contextMade, const char* renderer)
{
    return {QLatin1String(platform), contextMade, QLatin1String(renderer)};
}

// An Xvfb on a display number it picks itself; stopped with the object.
class TestDisplay {
public:
    ~TestDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(10000);
        }
    }
    bool start()
    {
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                QStringLiteral("0"), QStringLiteral("1024x768x24"),
                                                QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray out;
        const bool started = m_server.waitForStarted(10000);
        while (started && !out.contains('\n') && m_server.state() == QProcess::Running && m_server.waitForReadyRead(30000))
            out += m_server.readAllStandardOutput();
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        m_name = ok ? QStringLiteral(":%1").arg(number) : QString();
        return ok;
    }
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

} // namespace

Q_DECLARE_METATYPE(OpenGLProbe)

class TestRenderBackend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choice_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<OpenGLProbe>("probe");
        QTest::addColumn<bool>("software");
        QTest::addColumn<QString>("reasonHas");  // a part of the stderr reason; empty: no reason

        struct Case {
            const char* name;
            OpenGLProbe probe;
            bool autoSoftware;       // what "auto" picks
            const char* autoReason;
        };
        const Case cases[] = {
            {"llvmpipe", Probe("xcb", true, "llvmpipe (LLVM 15.0.6, 256 bits)"), true, "llvmpipe (LLVM 15.0.6, 256 bits)"},
            {"softpipe", Probe("xcb", true, "softpipe"), true, "softpipe"},
            {"swrast", Probe("xcb", true, "Mesa X11 swrast"), true, "swrast"},
            {"classic software rasterizer", Probe("xcb", true, "Software Rasterizer"), true, "Software Rasterizer"},
            {"llvmpipe on wayland", Probe("wayland", true, "llvmpipe (LLVM 11.0.1, 128 bits)"), true, "llvmpipe"},
            {"Intel GPU", Probe("xcb", true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), false, ""},
            {"NVIDIA GPU", Probe("xcb", true, "NVIDIA GeForce GTX 1050/PCIe/SSE2"), false, ""},
            // Mesa's hardware drivers name LLVM too: only the software rasterisers count.
            {"AMD GPU built with LLVM", Probe("xcb", true, "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49)"),
             false, ""},
            {"context without a renderer string", Probe("xcb", true, ""), false, ""},
            {"no usable OpenGL", Probe("xcb", false, ""), true, "no usable OpenGL"},
            {"offscreen without OpenGL", Probe("offscreen", false, ""), false, ""},
            {"offscreen on llvmpipe", Probe("offscreen", true, "llvmpipe (LLVM 15.0.6, 256 bits)"), false, ""},
            {"minimal platform", Probe("minimal", false, ""), false, ""},
        };
        for (const Case& c : cases) {
            QTest::addRow("auto, %s", c.name) << Auto << c.probe << c.autoSoftware << QString::fromLatin1(c.autoReason);
            QTest::addRow("opengl, %s", c.name) << OpenGL << c.probe << false << QString();
            QTest::addRow("software, %s", c.name) << Software << c.probe << true << QStringLiteral("render_backend=software");
        }
    }
    void choice()
    {
        QFETCH(QString, setting);
        QFETCH(OpenGLProbe, probe);
        QFETCH(bool, software);
        QFETCH(QString, reasonHas);

        const RenderChoice choice = ChooseRenderBackend(setting, probe);
        QCOMPARE(choice.backend == RenderBackend::Software, software);
        if (reasonHas.isEmpty())
            QVERIFY2(choice.reason.isEmpty(), qPrintable(choice.reason));
        else
            QVERIFY2(choice.reason.contains(reasonHas), qPrintable(choice.reason));
    }

    // The program itself, started as a user starts it: one line says the software renderer
    // draws, whichever way it was chosen.
    void programSaysSo_data()
    {
        QTest::addColumn<QString>("platform");  // "xvfb" or a Qt platform
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("reasonHas");
        // Mesa on Xvfb has no GPU to drive: its OpenGL is llvmpipe, or none where the
        // server offers no GLX.
        QTest::newRow("Xvfb, auto") << "xvfb" << Auto << "OpenGL";
        QTest::newRow("offscreen, software") << "offscreen" << Software << "render_backend=software";
    }
    void programSaysSo()
    {
        QFETCH(QString, platform);
        QFETCH(QString, setting);
        QFETCH(QString, reasonHas);

        const QString exe = qEnvironmentVariable("RIDEWATCH_BIN_DIR") + QStringLiteral("/ridewatch");
        QVERIFY2(QFile::exists(exe), "the ridewatch executable must be built");
        TestDisplay display;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (platform == QLatin1String("xvfb")) {
            if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
                QSKIP("Xvfb is not installed");
            QVERIFY2(display.start(), "Xvfb did not start");
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), display.name());
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        }

        // A program folder of its own; nothing listens at the web service, so the program
        // finds no update and waits at the login.
        QTemporaryDir program;
        QTemporaryDir runtime;
        ClosedPort web;
        QVERIFY(QFile::copy(exe, program.filePath(QStringLiteral("ridewatch"))));
        QFile conf(program.filePath(QStringLiteral("ridewatch.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("[settings]\nweb_host=127.0.0.1\nweb_http_port=%1\nweb_https_port=%1\nrender_backend=%2\n")
                       .arg(web.port())
                       .arg(setting)
                       .toUtf8());
        conf.close();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

        QProcess monitor;
        monitor.setProcessEnvironment(env);
        monitor.setWorkingDirectory(program.path());
        monitor.start(program.filePath(QStringLiteral("ridewatch")), {});
        QVERIFY2(monitor.waitForStarted(10000), qPrintable(monitor.errorString()));
        QByteArray err;
        const QByteArray says = "the map view is drawn by Qt Quick's software renderer\n";
        QTRY_VERIFY_WITH_TIMEOUT((err += monitor.readAllStandardError()).contains(says), 30000);
        monitor.kill();
        QVERIFY(monitor.waitForFinished(10000));
        err += monitor.readAllStandardError();

        QCOMPARE(err.count(says), 1);
        const qsizetype end = err.indexOf(says);
        const qsizetype start = err.lastIndexOf('\n', end) + 1;
        const QByteArray line = err.mid(start, end - start);
        QVERIFY2(line.startsWith("ridewatch: ") && line.contains(reasonHas.toUtf8()), line.constData());
    }
};

QTEST_GUILESS_MAIN(TestRenderBackend)
#include "tst_render_backend.moc"
