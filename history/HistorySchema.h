#pragma once
// The history file's tables and the steps that bring an older file up to date. The schema
// version is PRAGMA user_version: 0 is a new, empty file.

#include <QString>

class QSqlDatabase;

namespace HistorySchema {

int currentVersion();
// The file's version, or -1 when it cannot be read (error set).
int versionOf(QSqlDatabase& db, QString* error);
// Runs the steps from the file's version to currentVersion, each in its own transaction.
bool migrate(QSqlDatabase& db, QString* error);

}  // namespace HistorySchema
