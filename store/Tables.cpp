// The two tables and their table files.

#include "store/Dmf.h"

#include "common/QueryLog.h"
#include "store/SetupTable.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace {

const QStringList& OfficemanColumns()
{
    static const QStringList columns{QStringLiteral("직원전화"), QStringLiteral("직원이름"),
        QStringLiteral("접속시간"), QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("접속여부")};
    return columns;
}

QString EngineMessage(const QSqlQuery& query)
{
    const QSqlError error = query.lastError();
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

// Brackets, not double quotes: SQLite reads a double-quoted name that matches no column as a
// text literal, which would fill a column missing from a table file with its own name.
QString ColumnList(const QStringList& columns)
{
    QStringList quoted;
    for (const QString& column : columns)
        quoted << QLatin1Char('[') + column + QLatin1Char(']');
    return quoted.join(QLatin1String(", "));
}

void Run(QSqlQuery& query, const QString& statement)
{
    if (!query.exec(statement))
        throw std::runtime_error(EngineMessage(query).toStdString());
}

// A read-only SQLite address for the file; every character that could end the path or start
// options is percent-encoded.
QString ReadOnlyAddress(const QString& path)
{
    const QString absolute = QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath());
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(absolute, "/"));
    return QLatin1String(absolute.startsWith(QLatin1Char('/')) ? "file://" : "file:///") + encoded
        + QLatin1String("?mode=ro");
}

// The first folder's file that counts as present, or an empty QFileInfo.
QFileInfo FindTableFile(const QStringList& dirs, const QString& fileName)
{
    for (const QString& dir : dirs) {
        const QFileInfo file(QDir(dir).filePath(fileName));
        // Counted in whole blocks of 128 bytes: a shorter file counts as absent.
        if (file.isFile() && file.size() / 128 > 0)
            return file;
    }
    return {};
}

}  // namespace

void Tdmf::DefineTables()
{
    QSqlQuery query = MemoryQuery();
    // Text columns compare case-sensitively (BINARY). Column sizes are not enforced. A key
    // that is NULL is refused; for SETUP an empty 구분 is refused as well, since a settings
    // row is only ever reached by a non-empty name.
    Run(query, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS OFFICEMAN ("
        "\"직원전화\" TEXT NOT NULL COLLATE BINARY, \"직원이름\" TEXT, \"접속시간\" TEXT, "
        "\"X\" TEXT, \"Y\" TEXT, \"접속여부\" TEXT, "
        "CONSTRAINT PrimaryKey PRIMARY KEY (\"직원전화\"))"));
    Run(query, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS SETUP ("
        "\"구분\" TEXT NOT NULL COLLATE BINARY CHECK (length(\"구분\") > 0), "
        "\"값1\" TEXT, \"값2\" TEXT, \"값3\" TEXT, \"값4\" TEXT, \"값5\" TEXT, "
        "\"값6\" TEXT, \"값7\" TEXT, \"값8\" TEXT, \"값9\" TEXT, \"값10\" TEXT, \"값11\" TEXT, "
        "CONSTRAINT PrimaryKey PRIMARY KEY (\"구분\"))"));
}

void Tdmf::ImportToBin()
{
    LoadTableFile(QStringLiteral("SQLMTSetup.bin"), QStringLiteral("SETUP"), SetupTable::Columns());
    LoadTableFile(QStringLiteral("SQLMTMan.bin"), QStringLiteral("OFFICEMAN"), OfficemanColumns());
}

void Tdmf::LoadTableFile(const QString& fileName, const QString& table, const QStringList& columns)
{
    const QFileInfo file = FindTableFile(m_tableDirs, fileName);
    if (file.filePath().isEmpty())
        return;

    QSqlQuery query = MemoryQuery();
    query.prepare(QStringLiteral("ATTACH DATABASE ? AS tablefile"));
    query.addBindValue(ReadOnlyAddress(file.filePath()));
    if (!query.exec())
        throw TableFileError(EngineMessage(query).toStdString());
    query.finish();

    const QString list = ColumnList(columns);
    QString failure;
    if (!query.exec(QStringLiteral("BEGIN")))
        failure = EngineMessage(query);
    else if (!query.exec(QStringLiteral("DELETE FROM main.") + table)
             || !query.exec(QStringLiteral("INSERT INTO main.") + table + QStringLiteral(" (") + list
                            + QStringLiteral(") SELECT ") + list + QStringLiteral(" FROM tablefile.") + table)) {
        failure = EngineMessage(query);
        query.exec(QStringLiteral("ROLLBACK"));
    } else if (!query.exec(QStringLiteral("COMMIT"))) {
        failure = EngineMessage(query);
        query.exec(QStringLiteral("ROLLBACK"));
    }
    query.finish();
    query.exec(QStringLiteral("DETACH DATABASE tablefile"));
    if (!failure.isEmpty())
        throw TableFileError(failure.toStdString());
}
