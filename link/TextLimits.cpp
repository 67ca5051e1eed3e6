#include "link/TextLimits.h"

QString CutText(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    if (limit <= 0)
        return QString();
    qsizetype keep = limit - 1;
    // A high surrogate kept without its low half would be a broken character.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QChar(u'\u2026');
}
