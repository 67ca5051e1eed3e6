#include "monitor/report/CellTexts.h"

#include <QDateTime>

#include <algorithm>

namespace CellTexts {

QString span(qint64 ms)
{
    const qint64 s = std::max<qint64>(0, ms) / 1000;
    if (s < 60)
        return QString::number(s) + QStringLiteral("초");
    const qint64 minutes = s / 60;
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral("분");
    return QString::number(minutes / 60) + QStringLiteral("시간 ") + QString::number(minutes % 60) + QStringLiteral("분");
}

QString clock(qint64 t, bool withDate)
{
    if (t <= 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(t).toString(withDate ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("HH:mm"));
}

QString km(double metres)
{
    return QString::number(std::max(0.0, metres) / 1000.0, 'f', 1);
}

QString speed(double kmh)
{
    return kmh > 0 ? QString::number(qRound64(kmh)) + QStringLiteral(" km/h") : QString();
}

}  // namespace CellTexts
