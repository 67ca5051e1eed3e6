#pragma once
// Where the monitor finds and keeps its files. A program folder the user can write to (a
// portable copy) keeps everything beside the executable. A system-wide install (a folder the
// user cannot write to, or one marked as installed by a package) keeps the operator's files in
// the user's XDG folders, reads deployment files from /etc/ridewatch as well, and leaves
// updates to the package manager.

#include <QString>
#include <QStringList>

#include <functional>

// The user's base folders by the XDG rules: an unset or relative variable gives the default
// under the home folder.
struct UserFolders {
    QString configHome;  // $XDG_CONFIG_HOME, else ~/.config
    QString stateHome;   // $XDG_STATE_HOME, else ~/.local/state
    QString dataHome;    // $XDG_DATA_HOME, else ~/.local/share

    static UserFolders fromEnvironment();
};

struct FileLocations {
    QString programDir;       // the executables, the map page, the version
    QString settingsDir;      // ridewatch.ini
    QString logDir;           // Info.log
    QString historyFile;      // the position and event history (SQLite)
    QStringList configFiles;  // ridewatch.conf files, read in order; later keys win
    QStringList tableDirs;    // searched in order for each table file; the first holding it counts
    bool selfUpdate = true;   // false: the package manager updates the program

    // Everything beside the executable: a portable program folder.
    static FileLocations portable(const QString& programDir);
    // The operator's files in the user's folders; deployment files from the program folder,
    // else systemDir, then the user's own ridewatch.conf.
    static FileLocations systemWide(const QString& programDir, const UserFolders& user,
                                    const QString& systemDir = systemConfigDir());

    // The rule the program applies at start: systemWide when the folder carries the install
    // marker or isWritable says the user cannot write to it, else portable.
    using WritableCheck = std::function<bool(const QString& dir)>;
    static FileLocations forProgram(const QString& programDir, const WritableCheck& isWritable = folderWritable,
                                    const UserFolders& user = UserFolders::fromEnvironment());

    // Creates the folders the operator's files are written to; false when one cannot be made.
    bool makeWritableFolders() const;

    // /etc/ridewatch, or the absolute folder in RIDEWATCH_SYSTEM_CONFIG_DIR, so that an unpacked
    // package tree can be run with its own deployment files instead of the computer's.
    static QString systemConfigDir();
    // A file the system-wide install puts beside the executable; a portable folder has none.
    static QString installMarkerName() { return QStringLiteral("ridewatch.installed"); }
    static bool folderWritable(const QString& dir);
};
