/*
 * Settles which paths serve for settings, logs, history and tables. forProgram picks one of two
 * layouts, portable or systemWide; both only fill in paths and create nothing, so
 * makeWritableFolders has to run before files are written to folders that may not exist yet.
 */
#include "common/FileLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

const QString kAppFolder = QStringLiteral("ridewatch");
// Same text as AppConfig::fileName(), which AppConfig::load looks for; change both together.
const QString kConfigName = QStringLiteral("ridewatch.conf");

// An XDG base variable counts only when it holds an absolute path.
QString BaseFolder(const char* variable, const QString& fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackUnderHome);
}

}  // namespace

UserFolders UserFolders::fromEnvironment()
{
    return {BaseFolder("XDG_CONFIG_HOME", QStringLiteral(".config")),
            BaseFolder("XDG_STATE_HOME", QStringLiteral(".local/state")),
            BaseFolder("XDG_DATA_HOME", QStringLiteral(".local/share"))};
}

FileLocations FileLocations::portable(const QString& programDir)
{
    FileLocations l;
    l.programDir = programDir;
    l.settingsDir = programDir;
    l.logDir = programDir;
    l.historyFile = QDir(programDir).filePath(QStringLiteral("ridewatch-history.db"));
    l.configFiles = {QDir(programDir).filePath(kConfigName)};
    l.tableDirs = {programDir};
    l.selfUpdate = true;
    return l;
}

FileLocations FileLocations::systemWide(const QString& programDir, const UserFolders& user, const QString& systemDir)
{
    FileLocations l;
    l.programDir = programDir;
    l.settingsDir = QDir(user.configHome).filePath(kAppFolder);
    l.logDir = QDir(user.stateHome).filePath(kAppFolder);
    // No data folder known (a caller that gave only the config and state folders): no history file.
    if (!user.dataHome.isEmpty())
        l.historyFile = QDir(QDir(user.dataHome).filePath(kAppFolder)).filePath(QStringLiteral("history.db"));
    // A file beside the program takes the place of the system one, so the two are not merged. The
    // system path is listed even when nothing is there, as AppConfig::fromFiles passes over files
    // it cannot open.
    const QString besideProgram = QDir(programDir).filePath(kConfigName);
    l.configFiles = {QFileInfo::exists(besideProgram) ? besideProgram : QDir(systemDir).filePath(kConfigName),
                     QDir(l.settingsDir).filePath(kConfigName)};
    l.tableDirs = {programDir, systemDir};
    l.selfUpdate = false;
    return l;
}

FileLocations FileLocations::forProgram(const QString& programDir, const WritableCheck& isWritable,
                                        const UserFolders& user)
{
    const bool marked = QFileInfo::exists(QDir(programDir).filePath(installMarkerName()));
    // The marker alone is enough: an installed copy keeps this layout even for a user who can
    // write to its folder, and isWritable is then not asked.
    if (marked || !isWritable(programDir))
        return systemWide(programDir, user);
    return portable(programDir);
}

bool FileLocations::makeWritableFolders() const
{
    bool made = true;
    // mkpath stands before && so that one failure does not keep the other folders from being
    // tried. It also returns true for a folder that already exists.
    for (const QString& dir : {settingsDir, logDir})
        made = QDir().mkpath(dir) && made;
    if (!historyFile.isEmpty())
        made = QDir().mkpath(QFileInfo(historyFile).absolutePath()) && made;
    return made;
}

QString FileLocations::systemConfigDir()
{
    const QString chosen = qEnvironmentVariable("RIDEWATCH_SYSTEM_CONFIG_DIR");
    if (!chosen.isEmpty() && QDir::isAbsolutePath(chosen))
        return QDir::cleanPath(chosen);
    return QStringLiteral("/etc/ridewatch");
}

// A folder that does not exist counts as not writable, which makes forProgram choose systemWide.
bool FileLocations::folderWritable(const QString& dir)
{
    // access() answers for the real user, as the files will be written.
    return ::access(QFile::encodeName(dir).constData(), W_OK) == 0;
}
