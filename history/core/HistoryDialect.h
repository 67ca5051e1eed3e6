#pragma once
// The few places where SQLite and PostgreSQL speak differently, kept together: column types in
// the schema's statements, where the schema version is kept, and what an error says about the
// connection. Everything else is the same SQL for both.

#include <QString>

class QSqlDatabase;
class QSqlError;
class QSqlQuery;

enum class HistoryDialect { SQLite, PostgreSQL };

namespace HistorySql {

HistoryDialect dialectOf(const QSqlDatabase& db);
// Runs sql on q; false with the database's sentence in error.
bool run(QSqlQuery& q, const QString& sql, QString* error);
// A schema statement with its type words filled in for the dialect:
//   {ID}     a row number the database hands out (SQLite's INTEGER PRIMARY KEY)
//   {TIME}   milliseconds since the epoch (64 bits)
//   {REAL}   a double
//   {NOROWID} SQLite's " WITHOUT ROWID" (nothing on PostgreSQL)
// A statement that begins with {PG} is PostgreSQL's alone: empty for SQLite.
QString render(HistoryDialect dialect, const char* statement);
// The schema version (0 for a database without tables yet), or -1 with error set.
int readVersion(QSqlDatabase& db, QString* error);
bool writeVersion(QSqlDatabase& db, int version, QString* error);
// Inside a migration's transaction: waits for any other program migrating the same database
// (PostgreSQL; an SQLite file has one writer already).
bool lockForMigration(QSqlDatabase& db, QString* error);
// True when a PostgreSQL error says the connection itself is gone (the server stopped or
// cannot be reached), so the same work may succeed on a new connection.
bool saysConnectionLost(const QSqlDatabase& db, const QSqlError& error);

}  // namespace HistorySql
