/*
 * Classifies one raw INI line as section, entry or other, decoding it as UTF-8 and trimming it
 * first so that indentation does not hide the leading bracket or semicolon.
 */
#include "common/IniLine.h"

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

}  // namespace

IniLine IniLine::parse(const QByteArray& raw, bool firstLine)
{
    QByteArray bytes = raw;
    if (firstLine && bytes.startsWith(kUtf8Bom))
        bytes.remove(0, kUtf8Bom.size());
    const QString text = QString::fromUtf8(bytes).trimmed();
    IniLine line;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        line.kind = Kind::Section;
        // A missing ']' still opens a section named by the rest: "[Map" gives Map.
        line.name = (close < 0 ? text.mid(1) : text.mid(1, close - 1)).trimmed();
        return line;
    }
    if (text.startsWith(QLatin1Char(';')))
        return line;
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return line;
    line.name = text.left(eq).trimmed();
    if (line.name.isEmpty())
        return line;
    line.kind = Kind::Entry;
    line.value = text.mid(eq + 1).trimmed();
    return line;
}
