// Program entry of the monitor: one copy per user session, browser settings before the
// browser library starts, then the session.
#include "app/MonitorProgram.h"
#include "common/AppConfig.h"
#include "common/FileLocations.h"
#include "monitor/events/TrayStatus.h"
#include "platform/BrowserSetup.h"
#include "platform/FolderSwap.h"
#include "platform/InstanceLock.h"
#include "platform/RenderBackend.h"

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

    const FileLocations locations = FileLocations::forProgram(MonitorProgram::executableDir());
    const QString& programDir = locations.programDir;
    if (HasSwapJournal(programDir)) {
        // An update swap cut short (a crash, a power cut) is settled before anything of the
        // folder is used; a running installer holds the lock and settles it itself.
        SwapLock swapLock(programDir);
        if (swapLock.tryLock())
            RecoverInterruptedSwap(programDir);
    }
    locations.makeWritableFolders();
    const AppConfig config = AppConfig::fromFiles(locations.configFiles);
    PrepareBrowserEnvironment(config.remote_debugging_port);

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ridewatch"));
    // Ties the windows to the menu entry (its icon and name) where the desktop asks.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ridewatch.Monitor"));
    // And the windows carry the program's icon where the desktop does not look it up.
    QApplication::setWindowIcon(TrayStatus::programIcon());
    PrepareRenderBackend(config.render_backend);

    MonitorProgram program(locations, config);
    if (!program.start())
        return 0;
    return QApplication::exec();
}
