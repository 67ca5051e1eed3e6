#include "history/file/HistoryFile.h"

#include <QAtomicInteger>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace HistoryFile {

namespace {

constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

}  // namespace

QString uniqueConnectionName(const char* role)
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("ridewatch-history-%1-%2").arg(QLatin1String(role)).arg(++counter);
}

void dropConnection(QSqlDatabase& db, QString& name)
{
    if (name.isEmpty())
        return;
    db.close();
    // Qt counts db as a user of the connection, so it must let go before removeDatabase.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    name.clear();
}

int sqliteCode(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // Extended codes carry the primary one in the low byte: 267 & 0xff is 11, still corrupt.
    return ok ? code & 0xff : 0;
}

bool saysBroken(const QSqlError& error)
{
    const int code = sqliteCode(error);
    return code == kSqliteCorrupt || code == kSqliteNotADatabase;
}

QString pragma(QSqlDatabase& db, const QString& statement, QSqlError* error)
{
    QSqlQuery q(db);
    if (!q.exec(statement) || !q.next()) {
        *error = q.lastError();
        // A statement that ran but returned no row leaves no error, so one is made up for the
        // caller.
        if (error->type() == QSqlError::NoError)
            *error = QSqlError(statement, QStringLiteral("no answer"), QSqlError::StatementError);
        return {};
    }
    return q.value(0).toString();
}

QString moveAside(const QString& path, const QDateTime& when)
{
    const QString stem = path + QStringLiteral(".corrupt-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = stem;
    // QFile::rename never overwrites, so a leftover -wal there would block the journal's move.
    for (int n = 2; QFile::exists(target) || QFile::exists(target + QStringLiteral("-wal")); ++n)
        target = stem + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target))
        return {};
    // SQLite finds the journal by the database's name, so both must change alike.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString companion = path + QLatin1String(suffix);
        if (QFile::exists(companion))
            QFile::rename(companion, target + QLatin1String(suffix));
    }
    return target;
}

}  // namespace HistoryFile
