#pragma once
// The data module: the in-memory tables SETUP and OFFICEMAN (SQLite through Qt SQL, under the
// connection name "MEMORY"), their table files, and the map centre and five saved positions
// kept in the settings file ridewatch.ini.

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <stdexcept>

class SetupTable;

// Raised when a table file cannot be loaded; what() carries the engine's message.
// A table file ("SQLMTSetup.bin", "SQLMTMan.bin") is an SQLite database file holding a table
// named like its target (SETUP, OFFICEMAN) with the target's columns, found by name.
class TableFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SavedPosition {
    qint32 MINX = 0, MINY = 0, MAXX = 0, MAXY = 0;
};

class Tdmf : public QObject {
    Q_OBJECT
public:
    // Sets the folders and opens the in-memory database (connection "MEMORY", reused when it
    // exists already); DataModuleCreate does the work, so that the caller can route a
    // table-file error to its general error handler. The settings file lives in settingsDir;
    // each table file is taken from the first of tableDirs that holds it.
    Tdmf(const QString& settingsDir, const QStringList& tableDirs, QObject* parent = nullptr);
    // Everything in the one program folder.
    explicit Tdmf(const QString& programDir, QObject* parent = nullptr);
    ~Tdmf() override;

    // Reads the settings file, defines the tables, loads the table files, opens the tables.
    // Throws TableFileError when a table file fails to load; the remaining steps are skipped.
    void DataModuleCreate();

    // The steps of DataModuleCreate, in its order.
    // Reads MAP and SAVEMAP1..5 (defaults for missing or non-integer values), then gives each
    // centre value that is 0 its default; slots and negative values stay as read.
    void IniRead();
    // Creates OFFICEMAN and SETUP unless they exist. Throws std::runtime_error on failure.
    void DefineTables();
    // Loads "SQLMTSetup.bin" into SETUP, then "SQLMTMan.bin" into OFFICEMAN, each only when it
    // exists and holds at least 128 bytes. A loaded table holds exactly the file's rows.
    // Throws TableFileError at the first file that fails; that table is left as it was.
    void ImportToBin();
    // True once DataModuleCreate has run to its end.
    bool tablesOpen() const { return m_open; }

    // Writes MAP and SAVEMAP1..5; nothing when any of the centre values is 0 or less.
    void IniWrite();
    // Sets slot n (1..5) to the point and writes that slot's section to the settings file at
    // once; any other n changes nothing and returns false.
    bool StoreSavedPosition(int n, qint32 x, qint32 y);
    // Sets 접속여부 to "0" in every OFFICEMAN row; errors ignored.
    void MarkAllStaffDisconnected();

    // The settings file, found without regard to the case of its name;
    // "ridewatch.ini" in the folder when none exists yet.
    QString iniPath() const;

    SetupTable* SQLMTSetup = nullptr;

    qint32 Minx = 314885, Miny = 548917, Maxx = 316885, Maxy = 550917;
    std::array<SavedPosition, 6> SaveMapArray{};  // slots 1..5; index 0 unused

private:
    void LoadTableFile(const QString& fileName, const QString& table, const QStringList& columns);

    QString m_settingsDir;
    QStringList m_tableDirs;
    std::unique_ptr<SetupTable> m_setup;
    bool m_open = false;
};

// Finds "ridewatch.ini" in dir without regard to the case of the name; returns the path of
// the existing file, or dir/ridewatch.ini when there is none.
QString FindSettingsFile(const QString& dir);
