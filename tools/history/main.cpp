// ridewatch-history: the monitor's position history for scripts. `export` writes a time range
// as CSV or GPX; the history file is found as the monitor finds it (beside a portable program,
// in the user's data folder for an installed one) unless --db names it.

#include "ExportCommand.h"

#include "common/FileLocations.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ridewatch-history"));
    const FileLocations locations = FileLocations::forProgram(QCoreApplication::applicationDirPath());
    return RunExport(QCoreApplication::arguments(), locations.historyFile);
}
