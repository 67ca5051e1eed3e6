#pragma once
// Stored positions written for other programs: CSV for a spreadsheet (UTF-8 with a byte
// order mark, so the Korean names open correctly) and GPX 1.1 for one member's track. Both
// stream: rows are written as they come.

#include "history/core/HistoryTypes.h"

#include <QList>
#include <QXmlStreamWriter>

class QIODevice;

// Columns: local time "yyyy-MM-dd HH:mm:ss", phone, name, KATEC x, y, longitude, latitude
// (7 decimals), connected (1/0). Fields are quoted where RFC 4180 asks; a phone or name that
// a spreadsheet would take for a formula (= + - @ first) is written with a leading '.
class CsvWriter {
public:
    explicit CsvWriter(QIODevice& device);  // writes the byte order mark and the header row
    void write(const PositionReport& row);
    bool ok() const { return m_ok; }

private:
    void line(const QStringList& cells);

    QIODevice& m_device;
    bool m_ok = true;
};

// One track (trk) named after the member, one segment of trkpt with the time in UTC.
class GpxWriter {
public:
    GpxWriter(QIODevice& device, const QString& member);
    void write(const PositionReport& row);  // a row without a position (x or y not above 0) is left out
    bool finish();

private:
    QXmlStreamWriter m_xml;
};

bool WriteCsv(QIODevice& device, const QList<PositionReport>& rows);
bool WriteGpx(QIODevice& device, const QString& member, const QList<PositionReport>& rows);

// The text a CSV cell holds for a value: formula guard, then RFC 4180 quoting.
QString CsvCell(const QString& value, bool text);
