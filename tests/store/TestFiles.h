/*
 * Reads or replaces a whole file as raw bytes, without translating line ends, so tests can compare
 * exactly.
 */
#pragma once
// Whole-file reads and writes for the store's tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

// A file that can't be opened and an empty one both give an empty array.
inline QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check returns only from this helper; the calling test runs on.
inline void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}
