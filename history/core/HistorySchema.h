#pragma once
// The history's tables and the steps that bring an older history up to date, the same for the
// SQLite file and the office database (HistoryDialect keeps their differences); 0 is a new one.

#include "staff/DeliveryRound.h"

#include <QString>
#include <QtGlobal>

class QSqlDatabase;

namespace HistorySchema {

int currentVersion();

// Longitude and latitude as the positions table holds them: millionths of a degree (about
// 0.1 m, finer than the grid's whole metres the positions arrive in) from a point in the
// middle of Korea, so a position in the country takes three bytes a coordinate, not four.
inline qint64 storedLongitude(double lon) { return qRound64((lon - 128.0) * 1e6); }
inline qint64 storedLatitude(double lat) { return qRound64((lat - 36.0) * 1e6); }
inline double longitudeFromStored(qint64 v) { return 128.0 + double(v) / 1e6; }
inline double latitudeFromStored(qint64 v) { return 36.0 + double(v) / 1e6; }
// A round's stops as the rounds table holds them (the JSON array its comment describes), and
// back; text that is not such an array gives no stops.
QString storedStops(const QList<RoundStop>& stops);
QList<RoundStop> stopsFromStored(const QString& text);
// The file's version, or -1 when it cannot be read (error set).
int versionOf(QSqlDatabase& db, QString* error);
// Runs the steps from the file's version to currentVersion, each in its own transaction.
bool migrate(QSqlDatabase& db, QString* error);

}  // namespace HistorySchema
