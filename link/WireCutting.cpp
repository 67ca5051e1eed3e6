/*
 * Cuts received text in two stages: CutRecords parts a line at double bars, ignoring quotation
 * marks, and SplitFieldViews parts a record into fields, where quotation marks do group. Both give
 * views, so the source text must outlive them; SplitFields copies the pieces into strings of their
 * own.
 */
#include "link/WireCutting.h"

namespace {

bool isLineBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
}

bool isQuote(QChar c)
{
    return c == u'\'' || c == u'"';
}

} // namespace

void SplitFieldViews(QStringView record, QChar separator, FieldViews& out)
{
    out.clear();
    const qsizetype n = record.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && isLineBreak(record[i]))
            ++i;
        const qsizetype head = i;
        QChar quote;  // null while outside a quoted stretch
        while (i < n) {
            const QChar c = record[i];
            // Only the opening mark closes the stretch, so "it's|x"|2 gives two pieces, "it's|x"
            // and 2.
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (isQuote(c)) {
                quote = c;
            } else if (c == separator || isLineBreak(c)) {
                break;
            }
            ++i;
        }
        // Dropping empty pieces shifts later indexes: a||b gives a at 0 and b at 1.
        if (i > head)
            out.append(record.sliced(head, i - head));
        ++i;  // past the separator (or the end)
    }
}

QStringList SplitFields(QStringView record, QChar separator)
{
    FieldViews views;
    SplitFieldViews(record, separator, views);
    QStringList fields;
    fields.reserve(views.size());
    for (QStringView v : views)
        fields.append(v.toString());
    return fields;
}

QString FieldAt(const QStringList& fields, qsizetype index)
{
    if (index < 0 || index >= fields.size())
        throw MissingFieldError(index);
    return fields.at(index);
}

LineRecords CutRecords(QStringView line)
{
    static const QString bars = QStringLiteral("||");
    LineRecords r;
    const qsizetype first = line.indexOf(bars);
    if (first < 0) {
        r.header = line;
        return r;
    }
    r.header = line.first(first);
    const QStringView rest = line.sliced(first + 2);
    const qsizetype second = rest.indexOf(bars);
    // For H|||a the rest is |a, which becomes the payload. H|| has none, while H|||| has an empty
    // one.
    if (second >= 0) {
        // An empty text between two "||" is still a record.
        r.payload = rest.first(second);
        r.hasPayload = true;
    } else if (!rest.isEmpty()) {
        r.payload = rest;
        r.hasPayload = true;
    }
    return r;
}

QStringView TrimmedView(QStringView text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    // Control characters go too, but wider blanks such as U+00A0 and U+3000 stay.
    while (b < e && text[b].unicode() <= 0x20)
        ++b;
    while (e > b && text[e - 1].unicode() <= 0x20)
        --e;
    return text.sliced(b, e - b);
}
