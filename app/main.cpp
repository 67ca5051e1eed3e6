// Program entry of the monitor: one copy per user session, browser settings before the
// browser library starts, then the session.
#include "app/MonitorProgram.h"
#include "common/AppConfig.h"
#include "platform/BrowserSetup.h"
#include "platform/InstanceLock.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    InstanceLock lock(QStringLiteral("ridewatch"));
    switch (lock.acquire()) {
    case InstanceLock::Outcome::Acquired:
        break;
    case InstanceLock::Outcome::HeldElsewhere:
        return 0;  // a copy runs already: end at once, no window, no message
    case InstanceLock::Outcome::Failed:
        std::fprintf(stderr, "ridewatch: single-instance lock: %s\n", qPrintable(lock.failure()));
        return 1;
    }

    const QString programDir = MonitorProgram::executableDir();
    const AppConfig config = AppConfig::load(programDir);
    PrepareBrowserEnvironment(config.remote_debugging_port);

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ridewatch"));

    MonitorProgram program(programDir, config);
    program.start();
    return QApplication::exec();
}
