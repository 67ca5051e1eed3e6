/*
 * Builds a report's JSON document in memory and, if asked, writes it to a device. Small helpers
 * turn times, figures, places, rounds and safety items into values; ReportJson gathers these into
 * arrays and puts them under one root object. The helpers also keep the numbers fit for JSON:
 * figures that are not finite or fall below zero become 0, and missing values become null.
 */
#include "report/ReportJson.h"

#include "report/PeriodTexts.h"
#include "report/ReportPeriod.h"
#include "report/ReportPlace.h"

#include <QDateTime>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// 0 stands for no time and gives null.
QJsonValue Time(qint64 ms)
{
    if (ms == 0)
        return QJsonValue::Null;
    // A local QDateTime prints no offset; one fixed at the local offset of the moment does.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    // The offset is taken at the moment itself, so where clocks change, a summer time and a winter
    // time each carry their own. In Korea the text ends in +09:00.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Rounds by scaling: 12.345 with one decimal becomes 123.45, then 123, then 12.3. NaN and infinity
// have no form in JSON, so they become 0 here, as negative values do.
double Figure(double value, int decimals)
{
    if (!std::isfinite(value) || value <= 0)
        return 0;
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Keeps the milliseconds as three decimals, 1234 ms as 1.234, and a negative duration becomes 0 in
// Figure.
double Seconds(qint64 ms)
{
    return Figure(double(ms) / 1000.0, 3);
}

// The one place that names the figures' keys. Members, totals and both again for the previous
// period go through it, so a key added here appears in all of them. Phone and name are left to
// MembersOf, as the totals have neither.
QJsonObject Figures(const MemberSummary& m)
{
    return {{QStringLiteral("rounds"), std::max(0, m.rounds)},
            {QStringLiteral("round_s"), Seconds(m.roundMs)},
            {QStringLiteral("round_m"), Figure(m.roundDistanceM, 1)},
            {QStringLiteral("distance_m"), Figure(m.distanceM, 1)},
            {QStringLiteral("moving_s"), Seconds(m.movingMs)},
            {QStringLiteral("standing_s"), Seconds(m.standingMs)},
            {QStringLiteral("at_store_s"), Seconds(m.atStoreMs)},
            {QStringLiteral("quiet_s"), Seconds(m.quietMs)},
            {QStringLiteral("top_kmh"), Figure(m.topKmh, 1)},
            {QStringLiteral("overspeeds"), std::max(0, m.overspeeds)},
            {QStringLiteral("first"), Time(m.first)},
            {QStringLiteral("last"), Time(m.last)},
            {QStringLiteral("split_rounds"), std::max(0, m.splitRounds)},
            {QStringLiteral("out_s"), Seconds(m.outMs)},
            {QStringLiteral("door_s"), Seconds(m.doorMs)},
            {QStringLiteral("back_s"), Seconds(m.backMs)},
            {QStringLiteral("slowest_out_s"), Seconds(m.slowestOutMs)},
            {QStringLiteral("slowest_door_s"), Seconds(m.slowestDoorMs)},
            {QStringLiteral("slowest_back_s"), Seconds(m.slowestBackMs)}};
}

// Keeps the list's order. It serves the report's members and those of the previous period, so a
// reader can match the two by phone.
QJsonArray MembersOf(const QList<MemberSummary>& list)
{
    QJsonArray members;
    for (const MemberSummary& m : list) {
        QJsonObject member = Figures(m);
        member.insert(QStringLiteral("phone"), m.phone);
        member.insert(QStringLiteral("name"), m.name);
        members.append(member);
    }
    return members;
}

// x and y are raised to 0 when negative, while DegreesOf gets the values as they came. Without a
// result from it, the keys lon and lat are missing, not null, so a reader has to check for them.
QJsonValue Place(qint64 x, qint64 y)
{
    QJsonObject place{{QStringLiteral("x"), std::max<qint64>(0, x)}, {QStringLiteral("y"), std::max<qint64>(0, y)}};
    if (const auto degrees = DegreesOf(x, y)) {
        // The pair is longitude first, then latitude.
        place.insert(QStringLiteral("lon"), degrees->first);
        place.insert(QStringLiteral("lat"), degrees->second);
    }
    return place;
}

QJsonObject Safety(const SafetyItem& s)
{
    const bool fast = s.kind == SafetyItem::Kind::Overspeed;
    // The speed is wrapped in QJsonValue on purpose: with a bare double, the ?: would turn the
    // enumerator QJsonValue::Null into the number 0, and a long stop would claim a top speed of 0
    // instead of null.
    return {{QStringLiteral("kind"), fast ? QStringLiteral("overspeed") : QStringLiteral("long_stop")},
            {QStringLiteral("phone"), s.phone},
            {QStringLiteral("name"), s.name},
            {QStringLiteral("day"), s.day.toString(Qt::ISODate)},
            {QStringLiteral("begin"), Time(s.from)},
            {QStringLiteral("duration_s"), Seconds(s.durationMs)},
            {QStringLiteral("top_kmh"), fast ? QJsonValue(Figure(s.topKmh, 1)) : QJsonValue::Null},
            {QStringLiteral("place"), Place(s.x, s.y)}};
}

// round.back is the return of a finished round but the last report of an unfinished one. It goes
// under back or last_report accordingly, with null under the other, and duration_until names the
// one the duration runs to.
QJsonObject Round(const ReportRound& r)
{
    QJsonArray stops;
    // Stops keep the round's order and carry x and y directly, without the degrees that Place
    // adds. Their number is written again as stops, next to stop_list.
    for (const RoundStop& stop : r.round.stops)
        stops.append(QJsonObject{{QStringLiteral("t"), Time(stop.t)},
                                 {QStringLiteral("duration_s"), Seconds(stop.durationMs)},
                                 {QStringLiteral("x"), qint64(std::max<qint64>(0, stop.x))},
                                 {QStringLiteral("y"), qint64(std::max<qint64>(0, stop.y))}});
    // An unfinished round has no return: its time runs up to its last report, and says so.
    const bool finished = r.round.finished;
    // split is null as a whole when it is not known, so a reader can tell that from parts of 0
    // seconds.
    return {{QStringLiteral("phone"), r.phone},
            {QStringLiteral("name"), r.name},
            {QStringLiteral("day"), r.day.toString(Qt::ISODate)},
            {QStringLiteral("left"), Time(r.round.left)},
            {QStringLiteral("back"), finished ? Time(r.round.back) : QJsonValue::Null},
            {QStringLiteral("last_report"), finished ? QJsonValue::Null : Time(r.round.back)},
            {QStringLiteral("finished"), finished},
            {QStringLiteral("under_way"), r.underWay},
            {QStringLiteral("duration_until"), finished ? QStringLiteral("back") : QStringLiteral("last_report")},
            {QStringLiteral("duration_s"), Seconds(r.round.durationMs())},
            {QStringLiteral("distance_m"), Figure(r.round.distanceM, 1)},
            {QStringLiteral("top_kmh"), Figure(r.round.topKmh, 1)},
            {QStringLiteral("stops"), qint64(r.round.stops.size())},
            {QStringLiteral("farthest_m"), Figure(r.round.farthestM, 1)},
            {QStringLiteral("offline_s"), Seconds(r.round.offlineMs)},
            {QStringLiteral("stop_list"), stops},
            {QStringLiteral("split"), r.split.known ? QJsonValue(QJsonObject{
                                                          {QStringLiteral("out_s"), Seconds(r.split.outMs)},
                                                          {QStringLiteral("door_s"), Seconds(r.split.doorMs)},
                                                          {QStringLiteral("back_s"), Seconds(r.split.backMs)},
                                                          {QStringLiteral("by_customer"), r.split.byCustomer},
                                                          {QStringLiteral("place"), Place(r.split.x, r.split.y)}})
                                                    : QJsonValue::Null}};
}

}  // namespace

QByteArray ReportJson(const Report& report)
{
    const QJsonArray members = MembersOf(report.members);
    QJsonArray rounds;
    for (const ReportRound& r : report.rounds)
        rounds.append(Round(r));
    QJsonArray days;
    // Each member becomes an object with phone and a list of days, so phones are values and not
    // keys of the document.
    for (const auto& [phone, memberDays] : report.days) {
        QJsonArray list;
        for (const MemberDay& d : memberDays)
            list.append(QJsonObject{{QStringLiteral("day"), d.day.toString(Qt::ISODate)},
                                    {QStringLiteral("rounds"), std::max(0, d.rounds)},
                                    {QStringLiteral("distance_m"), Figure(d.distanceM, 1)}});
        days.append(QJsonObject{{QStringLiteral("phone"), phone}, {QStringLiteral("days"), list}});
    }
    // The same three keys as a member's day, but for the members together, so there is no phone
    // around the list.
    QJsonArray totalDays;
    for (const MemberDay& d : report.totalDays)
        totalDays.append(QJsonObject{{QStringLiteral("day"), d.day.toString(Qt::ISODate)},
                                     {QStringLiteral("rounds"), std::max(0, d.rounds)},
                                     {QStringLiteral("distance_m"), Figure(d.distanceM, 1)}});
    QJsonArray hours;
    // A value's position in the array is its hour, so none may be skipped, not even a 0. Inside
    // this loop rounds is the count and hides the array of the same name, which the root uses
    // further down.
    for (const int rounds : report.hourRounds)
        hours.append(std::max(0, rounds));
    QJsonArray safety;
    for (const SafetyItem& s : report.safety)
        safety.append(Safety(s));
    // Stays null without a comparison. Otherwise it carries just the range, its as_of, the members
    // and the totals, not the rounds or days of that period.
    QJsonValue previous = QJsonValue::Null;
    if (report.previous)
        previous = QJsonObject{{QStringLiteral("from"), report.previous->range.first.toString(Qt::ISODate)},
                               {QStringLiteral("to"), report.previous->range.last.toString(Qt::ISODate)},
                               {QStringLiteral("as_of"), Time(report.previous->asOf)},
                               {QStringLiteral("members"), MembersOf(report.previous->members)},
                               {QStringLiteral("totals"), Figures(report.previous->totals)}};
    // Negative means that no hour stands out as busiest. It is written as null below, and the int
    // is wrapped in QJsonValue for the same reason as the speed in Safety: a plain ?: would give
    // 0, which reads as midnight.
    const int busiest = BusiestHour(report);
    // QJsonObject sorts its keys, so the order of the entries here does not show in the output and
    // readers must go by name.
    const QJsonObject root{{QStringLiteral("from"), report.range.first.toString(Qt::ISODate)},
                           {QStringLiteral("period"), PeriodKindName(report.range.kind)},
                           {QStringLiteral("total_days"), totalDays},
                           {QStringLiteral("hours"), hours},
                           {QStringLiteral("busiest_hour"), busiest < 0 ? QJsonValue::Null : QJsonValue(busiest)},
                           {QStringLiteral("long_stop_s"), Seconds(report.longStopMs)},
                           {QStringLiteral("safety"), safety},
                           {QStringLiteral("previous"), previous},
                           {QStringLiteral("to"), report.range.last.toString(Qt::ISODate)},
                           {QStringLiteral("store"), report.storeName},
                           {QStringLiteral("as_of"), Time(report.asOf)},
                           {QStringLiteral("members"), members},
                           {QStringLiteral("totals"), Figures(report.totals)},
                           {QStringLiteral("rounds"), rounds},
                           {QStringLiteral("days"), days}};
    // toJson gives UTF-8, so Korean names need no further encoding; the indented form adds line
    // breaks and spaces.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// The document is complete in memory before the first byte goes out. A short write gives false,
// though the part that was taken may remain on the device.
bool WriteReportJson(QIODevice& device, const Report& report)
{
    const QByteArray bytes = ReportJson(report);
    return device.write(bytes) == bytes.size();
}
