/*
 * Builds the body of the login request from a date-based key, the ID and the password. Each value
 * passes through the encoder, so an '&' or '=' inside it cannot split a field.
 */
#include "login/LoginRequest.h"

#include "common/TextNumbers.h"

QByteArray FormEncode(const QString& value)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = value.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        // Unsigned, so that a byte from 0x80 up gives a table index of 0 to 15 when shifted.
        const auto b = uchar(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.'
            || b == '_') {
            out.append(c);
        } else if (b == ' ') {
            out.append('+');
        } else {
            out.append('%');
            // High half first: '+' is 0x2B and becomes %2B, distinct from the '+' that stands for
            // a space.
            out.append(hex[b >> 4]);
            out.append(hex[b & 0x0F]);
        }
    }
    return out;
}

qint64 LoginKey2(const QDateTime& now, qint64 dateOffset)
{
    const qint64 date = ToInt64(DateText(QString(), now));
    qint64 sum = 0;
    // A plain sum, not calendar arithmetic: 20240131 with an offset of 1 gives 20240132.
    if (__builtin_add_overflow(date, dateOffset, &sum))
        throw NumberRangeError("key2 out of range");
    return sum;
}

QByteArray LoginRequestBody(const QString& id, const QString& password, qint64 key2)
{
    return QByteArrayLiteral("key1=") + FormEncode(QStringLiteral("companyload")) + QByteArrayLiteral("&key2=")
           + FormEncode(QString::number(key2)) + QByteArrayLiteral("&param1=") + FormEncode(id)
           + QByteArrayLiteral("&param2=") + FormEncode(password);
}
