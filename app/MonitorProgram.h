#pragma once
// The monitor's start-up after the application object exists, in the system's order: the
// main window, a login dialog, the data module, then the first show (which runs the update
// check). The program entry and the end-to-end test both run it.

#include "common/AppConfig.h"
#include "common/FileLocations.h"

#include <QString>

#include <memory>

class Tmainf;
class Tdmf;
class Tloginf;

class MonitorProgram {
public:
    MonitorProgram(const FileLocations& locations, const AppConfig& config);
    // Everything in the one program folder.
    MonitorProgram(const QString& programDir, const AppConfig& config);
    ~MonitorProgram();
    MonitorProgram(const MonitorProgram&) = delete;
    MonitorProgram& operator=(const MonitorProgram&) = delete;

    // Creates the windows and the data module, runs the first show and shows the window.
    // False when the first show already closed the window (an update is being installed):
    // the program then ends without running its event loop.
    bool start();

    Tmainf* mainWindow() const { return m_main.get(); }
    Tdmf* dataModule() const { return m_dmf.get(); }

    // The folder of the running executable, known before the application object exists.
    static QString executableDir();

private:
    FileLocations m_locations;
    AppConfig m_config;
    std::unique_ptr<Tmainf> m_main;
    std::unique_ptr<Tdmf> m_dmf;
};
