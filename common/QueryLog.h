#pragma once
// Running statements on the in-memory store, with failures logged to Info.log.

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// The folder of Info.log (the executable's folder unless a test points it elsewhere).
void SetLogDirectory(const QString& directory);
QString LogDirectory();

// Appends "YYYY-MM-DD HH:MM:SS" CRLF text CRLF to Info.log; failures are ignored.
void WriteLog(const QString& text);

// Prepares the statement (reusing the query's preparation when the statement is the same),
// binds the values in order and runs it. OpenQuery: true when a row came back, the query is
// left on its first row. ExecQuery: true when it ran. On any failure: a log entry of
// logText followed by the statement's text, and false.
bool OpenQuery(QSqlQuery& query, const QString& statement, const QString& logText, const QVariantList& values = {});
bool ExecQuery(QSqlQuery& query, const QString& statement, const QString& logText, const QVariantList& values = {});

// A query object on the in-memory database "MEMORY".
QSqlQuery MemoryQuery();
