#include "app/MonitorProgram.h"

#include "app/Tmainf.h"
#include "common/QueryLog.h"
#include "store/Dmf.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QMessageBox>
#include <QScreen>

MonitorProgram::MonitorProgram(const QString& programDir, const AppConfig& config)
    : MonitorProgram(FileLocations::portable(programDir), config)
{
}

MonitorProgram::MonitorProgram(const FileLocations& locations, const AppConfig& config)
    : m_locations(locations), m_config(config)
{
}

MonitorProgram::~MonitorProgram()
{
    // The window's parts hold references into the data module.
    m_main.reset();
    m_dmf.reset();
}

QString MonitorProgram::executableDir()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

bool MonitorProgram::start()
{
    SetLogDirectory(m_locations.logDir);
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("NanumGothic"), QStringLiteral("Tahoma")});
    QApplication::setFont(font);

    // Every login attempt makes its own dialog (Tmainf::Timer_LoginTimer), so none is made here.
    m_main = std::make_unique<Tmainf>(m_locations, m_config);
    m_dmf = std::make_unique<Tdmf>(m_locations.settingsDir, m_locations.tableDirs);
    try {
        m_dmf->DataModuleCreate();
    } catch (const std::exception& e) {
        // The application's general error handler: the engine's message; the program runs on.
        QMessageBox::critical(nullptr, QStringLiteral("ridewatch"), QString::fromUtf8(e.what()));
    }
    m_main->AttachDataModule(m_dmf.get());
    m_main->FormShow();
    // The update check handed over to the installer and asked the window to close: the
    // installer waits for this process, so no window may appear.
    if (m_main->isClosed())
        return false;
    // Centred on the screen at start.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = m_main->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_main->move(frame.topLeft());
    }
    m_main->show();
    return true;
}
