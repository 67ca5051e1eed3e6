#include "TimeArgument.h"

#include <QDateTime>
#include <QRegularExpression>

std::optional<qint64> ParseTimeArgument(const QString& text)
{
    const QString t = text.trimmed();
    // Qt's ISO reader also takes forms people do not mean (a date alone, hours alone): only
    // the shapes named above get through.
    static const QRegularExpression shape(QStringLiteral(
        R"(^\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}(:\d{2}(\.\d{1,3})?)?(Z|[+-]\d{2}:?\d{2})?$)"));
    if (!shape.match(t).hasMatch())
        return std::nullopt;
    QString iso = t;
    iso[10] = QLatin1Char('T');
    const QDateTime when = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!when.isValid())
        return std::nullopt;
    return when.toMSecsSinceEpoch();
}
