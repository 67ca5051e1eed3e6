// Statements on the in-memory store and the log of the ones that failed.

#include "common/QueryLog.h"

#include "common/TextNumbers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>

namespace {

QString& ConfiguredLogDirectory()
{
    static QString directory;
    return directory;
}

// Leaves the query prepared for the statement with the values bound in order. The staff
// handlers run the same few statements thousands of times a second, so a query that is
// already prepared for this very statement is reused. A query whose last step failed is
// prepared again: the failure may have been the preparation itself (a table that did not
// exist yet), and lastQuery() then still names the statement.
bool PrepareAndBind(QSqlQuery& query, const QString& statement, const QVariantList& values)
{
    const bool reusable = query.lastQuery() == statement && !query.lastError().isValid()
                          && query.boundValues().size() == values.size();
    if (!reusable && !query.prepare(statement))
        return false;
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values[i]);
    return true;
}

bool Run(QSqlQuery& query, const QString& statement, const QString& logText, const QVariantList& values)
{
    query.finish();
    if (PrepareAndBind(query, statement, values) && query.exec())
        return true;
    WriteLog(logText + statement);
    return false;
}

} // namespace

void SetLogDirectory(const QString& directory)
{
    ConfiguredLogDirectory() = directory;
}

QString LogDirectory()
{
    const QString& directory = ConfiguredLogDirectory();
    return directory.isEmpty() ? QCoreApplication::applicationDirPath() : directory;
}

void WriteLog(const QString& text)
{
    QFile file(QDir(LogDirectory()).filePath(QStringLiteral("Info.log")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString entry = DateTimeText(QStringLiteral("-"), QDateTime::currentDateTime()) + QStringLiteral("\r\n")
                          + text + QStringLiteral("\r\n");
    // One write, so an entry is never split between its time and its text.
    file.write(entry.toUtf8());
}

bool OpenQuery(QSqlQuery& query, const QString& statement, const QString& logText, const QVariantList& values)
{
    if (!Run(query, statement, logText, values))
        return false;
    return query.next();
}

bool ExecQuery(QSqlQuery& query, const QString& statement, const QString& logText, const QVariantList& values)
{
    return Run(query, statement, logText, values);
}

QSqlQuery MemoryQuery()
{
    return QSqlQuery(QSqlDatabase::database(QStringLiteral("MEMORY")));
}
