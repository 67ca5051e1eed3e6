// ridewatch-history: the monitor's position history for scripts. `export` writes a time range
// as CSV or GPX; `report` writes the report over business days as CSV, JSON or PDF. The
// history file is found as the monitor finds it (beside a portable program, in the user's data
// folder for an installed one) unless --db names it, or --database names the office's
// PostgreSQL database; the report's rules come from the same ridewatch.conf files the monitor
// reads. `office-setup` makes an office's database ready for its stores' monitors.

#include "ExportCommand.h"
#include "OfficeSetupCommand.h"
#include "ReportCommand.h"

#include "common/AppConfig.h"
#include "common/FileLocations.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <memory>

namespace {

// The command: the first argument that is not an option or an option's value.
QString CommandOf(const QStringList& arguments)
{
    static const QStringList valued{QStringLiteral("--from"), QStringLiteral("--to"), QStringLiteral("--phone"),
                                    QStringLiteral("--format"), QStringLiteral("--db"), QStringLiteral("--database"),
                                    QStringLiteral("--store"), QStringLiteral("--out")};
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (valued.contains(a))
            ++i;
        else if (!a.startsWith(QLatin1Char('-')))
            return a;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString command = CommandOf(arguments);
    const bool report = command == QLatin1String("report");
    // A PDF is painted, which takes a GUI application; without a display, the offscreen one.
    std::unique_ptr<QCoreApplication> app;
    if (report && ReportWantsPdf(arguments)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
            && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // What the GUI side says of itself (no runtime folder, fonts) is no outcome of the
        // command and would break its one line on failure; the PDF writer's own failures come
        // back as its error.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
        });
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("ridewatch-history"));
    if (command == QLatin1String("office-setup"))
        return RunOfficeSetup(QCoreApplication::arguments());
    const FileLocations locations = FileLocations::forProgram(QCoreApplication::applicationDirPath());
    if (report)
        return RunReport(QCoreApplication::arguments(), locations.historyFile,
                         AppConfig::fromFiles(locations.configFiles));
    return RunExport(QCoreApplication::arguments(), locations.historyFile);
}
