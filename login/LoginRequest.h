#pragma once
// The form the web service's login endpoint reads: four fields in a fixed order, each value
// form-encoded from its UTF-8 bytes.

#include <QByteArray>
#include <QDateTime>
#include <QString>

// A-Z a-z 0-9 - . _ stay, a space becomes '+', every other UTF-8 byte becomes %XX in
// upper-case hexadecimal.
QByteArray FormEncode(const QString& value);

// Today's local date as the number YYYYMMDD plus the offset the web service also knows.
// Throws NumberRangeError when the sum leaves 64 bits.
qint64 LoginKey2(const QDateTime& now, qint64 dateOffset);

// key1=companyload&key2=<key2>&param1=<id>&param2=<password>
QByteArray LoginRequestBody(const QString& id, const QString& password, qint64 key2);
