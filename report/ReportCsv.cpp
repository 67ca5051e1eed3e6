/*
 * Writes a report's tables as CSV text to a device. Each public writer wraps the device in one
 * Lines object, sends the byte order mark first, then passes the object to one or more table
 * functions, which send a header row and then the data rows. The combined file uses the same table
 * functions as the single-table files, so a changed column shows up in both. Failed writes are
 * remembered in the Lines object, and its verdict is what the writers return.
 */
#include "report/ReportCsv.h"

#include "history/core/HistoryExport.h"
#include "report/PeriodTexts.h"
#include "report/ReportPlace.h"
#include "report/ReportTexts.h"

#include <QDateTime>
#include <QIODevice>

#include <cmath>

namespace {

// Sends rows to a device it does not own, so the device has to outlive it. One failed write makes
// ok() false for good; callers can send a whole table and ask once at the end.
class Lines {
public:
    explicit Lines(QIODevice& device) : m_device(device) {}
    // Must come before the first line, since the mark counts only at the very start of the text.
    void byteOrderMark() { m_ok = m_device.write("\xEF\xBB\xBF") == 3 && m_ok; }
    // The join adds no quotes, so a cell that may hold a comma or a line break of its own has to
    // be made ready by the caller, or it would shift the columns after it. An empty list gives a
    // blank line, just CR LF.
    void line(const QStringList& cells)
    {
        const QByteArray bytes = (cells.join(QLatin1Char(',')) + QLatin1String("\r\n")).toUtf8();
        // The write stands left of && so that it is tried even after an earlier failure, while
        // m_ok on the right keeps that failure. A short write counts as failed too.
        m_ok = m_device.write(bytes) == bytes.size() && m_ok;
    }
    bool ok() const { return m_ok; }

private:
    QIODevice& m_device;
    bool m_ok = true;
};

// 0 stands for no time and gives an empty cell, not a date in 1970.
QString Time(qint64 ms)
{
    return ms == 0 ? QString() : QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Rounds to the nearest whole second, 1499 ms to 1 and 1500 ms to 2, and takes a negative duration
// as 0. Each cell is rounded by itself, so parts can differ from their sum by a second or so.
QString Seconds(qint64 ms)
{
    return QString::number(qRound64(double(std::max<qint64>(0, ms)) / 1000.0));
}

// NaN, infinity and negative values become 0. QString::number writes a decimal point whatever the
// system's locale, so a fraction cannot break into two cells at a decimal comma.
QString Number(double value, int decimals)
{
    return QString::number(std::isfinite(value) && value > 0 ? value : 0.0, 'f', decimals);
}

// The figures a period is compared by, in the columns prev_…; empty without a comparison.
QStringList PreviousCells(const std::optional<MemberSummary>& before)
{
    // Nine empty cells, as many as the filled row below has, so rows keep their width with or
    // without a comparison.
    if (!before)
        return QStringList(9);
    const MemberSummary& b = *before;
    return {QString::number(b.rounds), Seconds(b.roundMs), Number(b.roundDistanceM, 0), Number(b.distanceM, 0),
            Seconds(b.movingMs), QString::number(b.overspeeds), Seconds(b.outMs), Seconds(b.doorMs), Seconds(b.backMs)};
}

// Gives 21 cells of the member's own and 9 of the period before, 30 in all, in the order of the
// header in Members; a column added here needs its header at the same place. The name is a
// parameter because the totals row brings its own.
QStringList MemberRow(const Report& report, const MemberSummary& m, const QString& name)
{
    return QStringList{CsvCell(m.phone, true), CsvCell(name, true), QString::number(m.rounds), Seconds(m.roundMs),
                       Number(m.distanceM, 0), Seconds(m.movingMs), Seconds(m.standingMs), Seconds(m.atStoreMs),
                       Seconds(m.quietMs), Number(m.topKmh, 1), QString::number(m.overspeeds), Time(m.first),
                       Time(m.last), Number(m.roundDistanceM, 0), QString::number(m.splitRounds), Seconds(m.outMs),
                       Seconds(m.doorMs), Seconds(m.backMs), Seconds(m.slowestOutMs), Seconds(m.slowestDoorMs),
                       Seconds(m.slowestBackMs)}
        + PreviousCells(PreviousOf(report, m));
}

void Members(Lines& out, const Report& report)
{
    out.line({QStringLiteral("phone"), QStringLiteral("name"), QStringLiteral("rounds"), QStringLiteral("round_s"),
              QStringLiteral("distance_m"), QStringLiteral("moving_s"), QStringLiteral("standing_s"),
              QStringLiteral("at_store_s"), QStringLiteral("quiet_s"), QStringLiteral("top_kmh"),
              QStringLiteral("overspeeds"), QStringLiteral("first"), QStringLiteral("last"), QStringLiteral("round_m"),
              QStringLiteral("split_rounds"), QStringLiteral("out_s"), QStringLiteral("door_s"), QStringLiteral("back_s"),
              QStringLiteral("slowest_out_s"), QStringLiteral("slowest_door_s"), QStringLiteral("slowest_back_s"),
              QStringLiteral("prev_rounds"), QStringLiteral("prev_round_s"), QStringLiteral("prev_round_m"),
              QStringLiteral("prev_distance_m"), QStringLiteral("prev_moving_s"), QStringLiteral("prev_overspeeds"),
              QStringLiteral("prev_out_s"), QStringLiteral("prev_door_s"), QStringLiteral("prev_back_s")});
    for (const MemberSummary& m : report.members)
        out.line(MemberRow(report, m, m.name));
    // A copy, as the report is const. The phone is cleared before MemberRow runs, so PreviousOf
    // gets the totals with an empty phone as well.
    MemberSummary totals = report.totals;
    totals.phone.clear();
    out.line(MemberRow(report, totals, TotalsName()));
}

// One row of 19 cells per round, in the header's order. Cells of an unknown split stay empty,
// which keeps "not known" apart from a part that took 0 seconds.
void Rounds(Lines& out, const Report& report)
{
    out.line({QStringLiteral("phone"), QStringLiteral("name"), QStringLiteral("day"), QStringLiteral("left"),
              QStringLiteral("back"), QStringLiteral("finished"), QStringLiteral("duration_s"),
              QStringLiteral("distance_m"), QStringLiteral("top_kmh"), QStringLiteral("stops"),
              QStringLiteral("farthest_m"), QStringLiteral("duration_until"), QStringLiteral("last_report"),
              QStringLiteral("under_way"), QStringLiteral("offline_s"), QStringLiteral("out_s"), QStringLiteral("door_s"),
              QStringLiteral("back_s"), QStringLiteral("by_customer")});
    // An unfinished round has no return: its time runs up to its last report, and says so.
    for (const ReportRound& r : report.rounds) {
        const bool finished = r.round.finished;
        // round.back holds the return of a finished round but the last report of an unfinished
        // one, so it goes into the column back or last_report, and the other stays empty.
        out.line({CsvCell(r.phone, true), CsvCell(r.name, true), r.day.toString(Qt::ISODate), Time(r.round.left),
                  finished ? Time(r.round.back) : QString(), finished ? QStringLiteral("1") : QStringLiteral("0"),
                  Seconds(r.round.durationMs()), Number(r.round.distanceM, 0), Number(r.round.topKmh, 1),
                  QString::number(r.round.stops.size()), Number(r.round.farthestM, 0),
                  finished ? QStringLiteral("복귀까지") : UpToLastReportText(), finished ? QString() : Time(r.round.back),
                  r.underWay ? QStringLiteral("1") : QStringLiteral("0"), Seconds(r.round.offlineMs),
                  r.split.known ? Seconds(r.split.outMs) : QString(), r.split.known ? Seconds(r.split.doorMs) : QString(),
                  r.split.known ? Seconds(r.split.backMs) : QString(),
                  r.split.known ? QString::number(int(r.split.byCustomer)) : QString()});
    }
}

void Safety(Lines& out, const Report& report)
{
    out.line({QStringLiteral("kind"), QStringLiteral("phone"), QStringLiteral("name"), QStringLiteral("day"),
              QStringLiteral("begin"), QStringLiteral("duration_s"), QStringLiteral("top_kmh"), QStringLiteral("x"),
              QStringLiteral("y"), QStringLiteral("lat"), QStringLiteral("lon")});
    for (const SafetyItem& s : report.safety) {
        // The pair is longitude first, so the lat column takes second and the lon column first.
        // Six decimals are about 0.1 m of latitude. Without a result both cells stay empty, while
        // x and y are still written.
        const auto degrees = DegreesOf(s.x, s.y);
        // A long stop has no top speed to tell, so its top_kmh is empty instead of 0.
        const bool fast = s.kind == SafetyItem::Kind::Overspeed;
        out.line({fast ? QStringLiteral("overspeed") : QStringLiteral("long_stop"), CsvCell(s.phone, true),
                  CsvCell(s.name, true), s.day.toString(Qt::ISODate), Time(s.from), Seconds(s.durationMs),
                  fast ? Number(s.topKmh, 1) : QString(), QString::number(s.x), QString::number(s.y),
                  degrees ? QString::number(degrees->second, 'f', 6) : QString(),
                  degrees ? QString::number(degrees->first, 'f', 6) : QString()});
    }
}

// The hour is the index in hourRounds, so hours without rounds get a row with 0 as well.
void Hours(Lines& out, const Report& report)
{
    out.line({QStringLiteral("hour"), QStringLiteral("rounds")});
    for (int h = 0; h < report.hourRounds.size(); ++h)
        out.line({QString::number(h), QString::number(report.hourRounds.at(h))});
}

}  // namespace

// On false, the rows written before or after the failure may already be on the device; clearing
// them away is up to the caller.
bool WriteMembersCsv(QIODevice& device, const Report& report)
{
    Lines out(device);
    out.byteOrderMark();
    Members(out, report);
    return out.ok();
}

bool WriteRoundsCsv(QIODevice& device, const Report& report)
{
    Lines out(device);
    out.byteOrderMark();
    Rounds(out, report);
    return out.ok();
}

// The byte order mark goes out once, ahead of the first table; repeated before a later one, it
// would become part of that header's first cell.
bool WriteReportCsv(QIODevice& device, const Report& report)
{
    Lines out(device);
    out.byteOrderMark();
    Members(out, report);
    out.line({});
    Rounds(out, report);
    out.line({});
    Safety(out, report);
    out.line({});
    Hours(out, report);
    return out.ok();
}

bool WriteSafetyCsv(QIODevice& device, const Report& report)
{
    Lines out(device);
    out.byteOrderMark();
    Safety(out, report);
    return out.ok();
}
