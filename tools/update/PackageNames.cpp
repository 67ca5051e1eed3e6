/*
 * Decides by name alone whether a package member must be refused, and words the reason. Two
 * private tests hold the name patterns, one for the site's files and one for the update's own; the
 * public function chooses which path segments each test sees.
 */
#include "tools/update/PackageNames.h"

#include <QStringList>

namespace {

bool isSiteFile(const QString& name)
{
    static const QStringList exact{
        QStringLiteral("ridewatch.conf"), QStringLiteral("ridewatch.ini"), QStringLiteral("info.log"),
        QStringLiteral("ridewatch.installed")};
    const QString lower = name.toLower();
    return exact.contains(lower)
        || (lower.startsWith(QLatin1String("sqlmt")) && lower.endsWith(QLatin1String(".bin")))
        // The database with its -wal, -shm and -journal companions.
        || lower.startsWith(QLatin1String("ridewatch-history.db"));
}

bool isBookkeeping(const QString& name)
{
    const QString lower = name.toLower();
    return lower.startsWith(QLatin1String("ridewatch-update.")) || lower.endsWith(QLatin1String(".old"))
        || lower.startsWith(QLatin1String(".update-staging-"));
}

} // namespace

QString ReservedMemberReason(const QString& rel)
{
    // Empty parts are dropped, so a folder written "ridewatch.conf/" still counts as one top-level
    // segment and is refused, while "docs/ridewatch.conf" has two and passes the site test.
    const QStringList segments = rel.split(u'/', Qt::SkipEmptyParts);
    if (segments.size() == 1 && isSiteFile(segments.first()))
        return QStringLiteral("\"%1\" is one of the site's own files, which no update replaces").arg(rel);
    for (const QString& segment : segments)
        if (isBookkeeping(segment))
            return QStringLiteral("\"%1\" has a name the update keeps for itself").arg(rel);
    return {};
}
