#pragma once
// The version the build gives every executable, read from the project's own declaration in
// the source folder named by RIDEWATCH_SOURCE_DIR, as four numbers ("1.0.0.1"); empty when
// the folder or the declaration cannot be found.

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

inline QString ProjectVersion()
{
    QFile lists(qEnvironmentVariable("RIDEWATCH_SOURCE_DIR") + QStringLiteral("/CMakeLists.txt"));
    if (!lists.open(QIODevice::ReadOnly))
        return {};
    const QRegularExpression project(QStringLiteral("project\\s*\\(\\s*ridewatch\\s+VERSION\\s+([0-9.]+)"));
    const QRegularExpressionMatch match = project.match(QString::fromUtf8(lists.readAll()));
    if (!match.hasMatch())
        return {};
    QStringList parts = match.captured(1).split(u'.');
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    for (QString& part : parts)
        part = QString::number(part.toInt());
    return parts.join(u'.');
}

// The version after the project's (its last number one higher): what an update fixture
// announces as newer, whatever the project's version is.
inline QString NextProjectVersion()
{
    QStringList parts = ProjectVersion().split(u'.');
    if (parts.size() != 4)
        return {};
    parts[3] = QString::number(parts[3].toUInt() + 1);
    return parts.join(u'.');
}
