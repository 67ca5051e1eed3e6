/*
 * Splits the body at "&" and each pair at its first "=" before decoding, so an encoded "%26" or
 * "%3D" stays part of its value.
 */
#include "FormBody.h"

#include <QList>

namespace {

// The plus signs must be replaced first: "a%2Bb+c" becomes "a+b c".
QString FormDecoded(QByteArray piece)
{
    piece.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(piece));
}

} // namespace

QHash<QString, QString> ParseFormBody(const QByteArray& body)
{
    QHash<QString, QString> fields;
    const QList<QByteArray> pairs = body.split('&');
    for (const QByteArray& pair : pairs) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        const QString name = FormDecoded(equals < 0 ? pair : pair.left(equals));
        const QString value = equals < 0 ? QString() : FormDecoded(pair.mid(equals + 1));
        if (!fields.contains(name))
            fields.insert(name, value);
    }
    return fields;
}
