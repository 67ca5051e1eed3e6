#pragma once
// The steps of the end-to-end tests up to a logged-in monitor, written once: folders of the
// run for whatever the program or the browser keeps per user, a program folder with the
// executable and its settings, a ridewatch-sim on free ports, and the operator at the
// login dialog.

#include "login/Tloginf.h"
#include "platform/CheckLamp.h"
#include "tests/monitor/BrowserTestSupport.h"
#include "tests/sim/SimProcess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

// Runs the operator's answers to modal windows. A modal window runs its own event loop
// inside whatever handler opened it, so the test cannot act on it from its own code path:
// a polling timer does, and each action is posted on its own so that the modal windows it
// opens in turn are seen by the next poll.
class ModalOperator : public QObject {
public:
    using Step = std::function<bool(QWidget* modal)>;  // true: acted on this window

    explicit ModalOperator(QObject* parent = nullptr) : QObject(parent)
    {
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }
    void expect(const QString& what, Step step) { m_steps.append({what, std::move(step)}); }
    bool idle() const { return m_steps.isEmpty() && !m_posted; }
    QString pending() const { return m_steps.isEmpty() ? QString() : m_steps.first().first; }
    QStringList seenMessages;

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (qEnvironmentVariableIsSet("E2E_DEBUG"))
            qInfo("poll modal=%s posted=%d steps=%d last=%p", modal ? modal->metaObject()->className() : "-", m_posted,
                  int(m_steps.size()), static_cast<void*>(m_lastActedOn.data()));
        if (!modal || m_posted || m_steps.isEmpty())
            return;
        // The window last acted on is acted on again only after another one was in front
        // (the login dialog comes back after its refusal message).
        if (modal == m_lastActedOn)
            return;
        m_lastActedOn = nullptr;
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            seenMessages.append(box->windowTitle() + QLatin1Char('|') + box->text());
        m_posted = true;
        QPointer<QWidget> target(modal);
        QTimer::singleShot(0, this, [this, target] {
            m_posted = false;
            if (!target || m_steps.isEmpty())
                return;
            const auto step = m_steps.takeFirst();
            m_lastActedOn = target;
            // The step may open further modal windows and wait in them; the timer goes on
            // polling meanwhile.
            if (!step.second(target)) {
                m_steps.prepend(step);
                m_lastActedOn = target;
            }
        });
    }

    QTimer m_timer;
    QList<QPair<QString, Step>> m_steps;
    QPointer<QWidget> m_lastActedOn;
    bool m_posted = false;
};

// The operator at the login dialog: types the ID (unless id is null, which keeps the one
// shown), the password, turns 비밀번호저장 on when remember asks it, and presses Enter.
inline ModalOperator::Step TypeLoginAndEnter(const QString& id, const QString& password, bool remember = false)
{
    return [id, password, remember](QWidget* modal) {
        auto* dialog = qobject_cast<Tloginf*>(modal);
        if (!dialog)
            return false;
        if (!id.isNull()) {
            dialog->아이디->clear();
            QTest::keyClicks(dialog->아이디, id);
        }
        dialog->비밀번호->clear();
        if (remember && !dialog->비밀번호저장->isChecked())
            QTest::mouseClick(dialog->비밀번호저장, Qt::LeftButton);
        QTest::keyClicks(dialog->비밀번호, password);
        QTest::keyClick(dialog->비밀번호, Qt::Key_Return);
        return true;
    };
}

// A program folder holds a copy of the built executable: its version note gives the caption.
inline bool CopyProgramInto(const QString& folder)
{
    return QFile::copy(qEnvironmentVariable("RIDEWATCH_BIN_DIR") + QStringLiteral("/ridewatch"),
                       QDir(folder).filePath(QStringLiteral("ridewatch")));
}

// The certificate authority the simulator writes for the program folder's settings.
inline QString SimCaFile(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("sim-ca.pem"));
}

// Starts the simulator with no staff of its own and no requests of its own, its certificate
// authority written into the program folder, and the given further options.
inline bool StartSimulatorFor(SimProcess& sim, const QString& folder, const QStringList& options)
{
    return sim.start(QStringList{QStringLiteral("--ca-out"), SimCaFile(folder),
                                 QStringLiteral("--staff"), QStringLiteral("0"), QStringLiteral("--no-random-requests")}
                     + options);
}

// The program folder's ridewatch.conf: the simulator's web service and dispatch server on
// loopback, with its certificate authority, and the further settings lines given.
inline bool WriteProgramSettings(const QString& folder, const SimProcess& sim, const QByteArray& moreLines = {})
{
    QFile conf(QDir(folder).filePath(QStringLiteral("ridewatch.conf")));
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = QStringLiteral("[settings]\nweb_host=127.0.0.1\nweb_http_port=%1\nweb_https_port=%2\n"
                                           "ca_file=%3\ndispatch_port=%4\n")
                                .arg(sim.httpPort())
                                .arg(sim.httpsPort())
                                .arg(SimCaFile(folder))
                                .arg(sim.dispatchPort())
                                .toUtf8()
                            + moreLines;
    return conf.write(text) == text.size();
}

// A saved map centre (KATEC x, y) in the program folder's ridewatch.ini, the one the page is
// centred on when it loads.
inline bool WriteSavedMapCentre(const QString& folder, qint64 x, qint64 y)
{
    QFile ini(QDir(folder).filePath(QStringLiteral("ridewatch.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = QStringLiteral("[MAP]\r\nMINX=%1\r\nMINY=%2\r\nMAXX=%1\r\nMAXY=%2\r\n").arg(x).arg(y).toLatin1();
    return ini.write(text) == text.size();
}

// The main of an end-to-end test. The session may log in with 비밀번호저장 on: the
// password's key, and whatever else the program or the browser keeps per user, go to
// folders of this run, never the user's own home folder or secret store.
template <class Test>
int RunEndToEndTest(int argc, char* argv[])
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const QByteArray root = QFile::encodeName(home.path());
    qputenv("HOME", root);
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_STATE_HOME", root + "/state");
    qputenv("RIDEWATCH_KEY_DIR", root + "/keys");
    qputenv("RIDEWATCH_NO_SECRET_STORE", "1");
    PrepareBrowserEnvironment(0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}
