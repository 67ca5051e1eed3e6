#pragma once
// Shared steps of opening the history file: one named connection a thread, the file's
// pragmas, what an SQLite error says about the file, and moving a broken file aside.

#include <QDateTime>
#include <QString>

class QSqlDatabase;
class QSqlError;

namespace HistoryFile {

// A connection name no other connection of this process uses.
QString uniqueConnectionName(const char* role);
// Closes the named connection db holds and removes it from Qt's list (nothing when name is
// empty); db and name are left empty. Statements on it must be gone first.
void dropConnection(QSqlDatabase& db, QString& name);
// The primary SQLite result code of an error (SQLITE_FULL, SQLITE_CORRUPT, ...); 0 if none.
int sqliteCode(const QSqlError& error);
// True when the error says the file itself is broken rather than the disk or the folder.
bool saysBroken(const QSqlError& error);
// Runs one pragma and gives its first value as text; a null string on failure (error set).
QString pragma(QSqlDatabase& db, const QString& statement, QSqlError* error);
// Renames path, and its -wal and -shm files, to "<path>.corrupt-<yyyyMMdd-HHmmss>" (a number
// added when that name is taken); the new name, or empty when the file could not be moved.
QString moveAside(const QString& path, const QDateTime& when = QDateTime::currentDateTime());

}  // namespace HistoryFile
