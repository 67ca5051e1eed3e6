#pragma once
// Reads an application/x-www-form-urlencoded body: "+" is a space, %XX a byte, and the
// bytes of each name and value are UTF-8 text. A name given twice keeps its first value.

#include <QByteArray>
#include <QHash>
#include <QString>

QHash<QString, QString> ParseFormBody(const QByteArray& body);
