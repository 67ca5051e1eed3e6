#include "history/core/HistoryExport.h"

#include <QDateTime>
#include <QIODevice>
#include <QTimeZone>

namespace {

QString Degrees(double value)
{
    return QString::number(value, 'f', 7);
}

}  // namespace

QString CsvCell(const QString& value, bool text)
{
    QString cell = value;
    // Names come from the wire: one that starts like a formula must stay text.
    static const QString kFormulaStarts = QStringLiteral("=+-@");
    if (text && !cell.isEmpty() && kFormulaStarts.contains(cell.front()))
        cell.prepend(QLatin1Char('\''));
    if (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) || cell.contains(QLatin1Char('\n'))
        || cell.contains(QLatin1Char('\r'))) {
        cell.replace(QLatin1Char('"'), QLatin1String("\"\""));
        cell = QLatin1Char('"') + cell + QLatin1Char('"');
    }
    return cell;
}

CsvWriter::CsvWriter(QIODevice& device) : m_device(device)
{
    m_ok = m_device.write("\xEF\xBB\xBF") == 3;
    line({QStringLiteral("time"), QStringLiteral("phone"), QStringLiteral("name"), QStringLiteral("katec_x"),
          QStringLiteral("katec_y"), QStringLiteral("longitude"), QStringLiteral("latitude"),
          QStringLiteral("connected")});
}

void CsvWriter::line(const QStringList& cells)
{
    const QByteArray bytes = (cells.join(QLatin1Char(',')) + QLatin1String("\r\n")).toUtf8();
    m_ok = m_device.write(bytes) == bytes.size() && m_ok;
}

void CsvWriter::write(const PositionReport& row)
{
    line({QDateTime::fromMSecsSinceEpoch(row.t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
          CsvCell(row.phone, true), CsvCell(row.name, true), QString::number(row.x), QString::number(row.y),
          Degrees(row.lon), Degrees(row.lat), row.connected ? QStringLiteral("1") : QStringLiteral("0")});
}

GpxWriter::GpxWriter(QIODevice& device, const QString& member) : m_xml(&device)
{
    m_xml.setAutoFormatting(true);
    m_xml.writeStartDocument();
    m_xml.writeDefaultNamespace(QStringLiteral("http://www.topografix.com/GPX/1/1"));
    m_xml.writeStartElement(QStringLiteral("gpx"));
    m_xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    m_xml.writeAttribute(QStringLiteral("creator"), QStringLiteral("ridewatch"));
    m_xml.writeStartElement(QStringLiteral("trk"));
    m_xml.writeTextElement(QStringLiteral("name"), member);
    m_xml.writeStartElement(QStringLiteral("trkseg"));
}

void GpxWriter::write(const PositionReport& row)
{
    if (row.x <= 0 || row.y <= 0)
        return;
    m_xml.writeStartElement(QStringLiteral("trkpt"));
    m_xml.writeAttribute(QStringLiteral("lat"), Degrees(row.lat));
    m_xml.writeAttribute(QStringLiteral("lon"), Degrees(row.lon));
    m_xml.writeTextElement(QStringLiteral("time"),
                           QDateTime::fromMSecsSinceEpoch(row.t, QTimeZone::utc()).toString(Qt::ISODateWithMs));
    m_xml.writeEndElement();
}

bool GpxWriter::finish()
{
    m_xml.writeEndDocument();
    return !m_xml.hasError();
}

bool WriteCsv(QIODevice& device, const QList<PositionReport>& rows)
{
    CsvWriter csv(device);
    for (const PositionReport& row : rows)
        csv.write(row);
    return csv.ok();
}

bool WriteGpx(QIODevice& device, const QString& member, const QList<PositionReport>& rows)
{
    GpxWriter gpx(device, member);
    for (const PositionReport& row : rows)
        gpx.write(row);
    return gpx.finish();
}
