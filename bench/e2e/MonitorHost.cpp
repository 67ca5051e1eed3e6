// The monitor for the end-to-end benchmark: the program's own start-up (MonitorProgram, as
// the program entry runs it) in a process of its own, pointed at a program folder, with the
// login dialog answered by an operator stand-in. The browser's renderer runs in its own
// processes as in the real program.
//
//   ridewatch-bench-monitor PROGRAM_DIR ID PASSWORD

#include "HostCommands.h"
#include "OperatorLogin.h"

#include "app/MonitorProgram.h"
#include "common/AppConfig.h"
#include "platform/BrowserSetup.h"
#include "platform/RenderBackend.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PROGRAM_DIR ID PASSWORD\n", argv[0]);
        return 2;
    }
    const QString programDir = QString::fromLocal8Bit(argv[1]);
    const AppConfig config = AppConfig::load(programDir);
    PrepareBrowserEnvironment(config.remote_debugging_port);

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ridewatch"));
    PrepareRenderBackend(config.render_backend);

    OperatorLogin login(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    MonitorProgram program(programDir, config);
    if (!program.start())
        return 1;
    HostCommands commands(program);
    return QApplication::exec();
}
