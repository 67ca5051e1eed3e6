#pragma once
// Small helpers for the history tests: reports with made-up but consistent coordinates, and
// questions asked of a history file through a connection of the test's own.

#include "history/core/HistoryTypes.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>

namespace HistoryTest {

// A report at KATEC x/y; longitude and latitude follow x and y at about a metre a 1e-5 degree.
inline PositionReport Report(qint64 t, const QString& phone, qint32 x, qint32 y, bool connected = true,
                             const QString& name = QString())
{
    PositionReport r;
    r.t = t;
    r.phone = phone;
    r.name = name.isNull() ? QStringLiteral("직원") + phone.right(3) : name;
    r.x = x;
    r.y = y;
    r.lon = 127.0 + (x - 300000) * 1e-5;
    r.lat = 37.0 + (y - 500000) * 1e-5;
    r.connected = connected;
    return r;
}

// Runs fn with a fresh connection to path, then removes the connection.
inline void WithConnection(const QString& path, const std::function<void(QSqlDatabase&)>& fn)
{
    static int counter = 0;
    const QString name = QStringLiteral("history-test-%1").arg(++counter);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open())
            fn(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// The first value of a statement's first row; -1 when it fails.
inline qint64 Scalar(const QString& path, const QString& sql)
{
    qint64 value = -1;
    WithConnection(path, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (q.exec(sql) && q.next())
            value = q.value(0).toLongLong();
    });
    return value;
}

inline QString IntegrityCheck(const QString& path)
{
    QString result = QStringLiteral("<cannot run>");
    WithConnection(path, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
            result = q.value(0).toString();
    });
    return result;
}

// Reports numbered by the wall clock's tick, as stored: the widest step between two in a row,
// and in *repeated the first number not above the one before it (a copy or a report out of
// order), -1 when there is none.
inline qint64 WidestStep(const QList<qint64>& numbers, qint64* repeated)
{
    qint64 widest = 0;
    *repeated = -1;
    for (qsizetype i = 1; i < numbers.size(); ++i) {
        if (numbers.at(i) <= numbers.at(i - 1) && *repeated < 0)
            *repeated = numbers.at(i);
        widest = qMax(widest, numbers.at(i) - numbers.at(i - 1));
    }
    return widest;
}

}  // namespace HistoryTest
