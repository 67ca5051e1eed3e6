/*
 * Keeps the failed version as one Latin-1 line in a file whose path each function takes from
 * filePath().
 */
#include "platform/FailedUpdate.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace FailedUpdate {

QString filePath(const QString& programDir)
{
    return QDir(programDir).filePath(QStringLiteral("ridewatch-update.failed"));
}

std::optional<FileVersion> read(const QString& programDir)
{
    QFile file(filePath(programDir));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // 64 bytes bound the read; ParseFileVersion() trims the newline that write() adds.
    return ParseFileVersion(QString::fromLatin1(file.read(64)));
}

bool write(const QString& programDir, const QString& version)
{
    QSaveFile file(filePath(programDir));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(version.toLatin1() + '\n');
    // commit() also fails after a write error.
    return file.commit();
}

void clear(const QString& programDir)
{
    QFile::remove(filePath(programDir));
}

} // namespace FailedUpdate
