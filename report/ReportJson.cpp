#include "report/ReportJson.h"

#include <QDateTime>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

QJsonValue Time(qint64 ms)
{
    if (ms == 0)
        return QJsonValue::Null;
    // A local QDateTime prints no offset; one fixed at the local offset of the moment does.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

double Figure(double value, int decimals)
{
    if (!std::isfinite(value) || value <= 0)
        return 0;
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

double Seconds(qint64 ms)
{
    return Figure(double(ms) / 1000.0, 3);
}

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
            {QStringLiteral("last"), Time(m.last)}};
}

QJsonObject Round(const ReportRound& r)
{
    QJsonArray stops;
    for (const RoundStop& stop : r.round.stops)
        stops.append(QJsonObject{{QStringLiteral("t"), Time(stop.t)},
                                 {QStringLiteral("duration_s"), Seconds(stop.durationMs)},
                                 {QStringLiteral("x"), qint64(std::max<qint64>(0, stop.x))},
                                 {QStringLiteral("y"), qint64(std::max<qint64>(0, stop.y))}});
    // An unfinished round has no return: its time runs up to its last report, and says so.
    const bool finished = r.round.finished;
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
            {QStringLiteral("stop_list"), stops}};
}

}  // namespace

QByteArray ReportJson(const Report& report)
{
    QJsonArray members;
    for (const MemberSummary& m : report.members) {
        QJsonObject member = Figures(m);
        member.insert(QStringLiteral("phone"), m.phone);
        member.insert(QStringLiteral("name"), m.name);
        members.append(member);
    }
    QJsonArray rounds;
    for (const ReportRound& r : report.rounds)
        rounds.append(Round(r));
    QJsonArray days;
    for (const auto& [phone, memberDays] : report.days) {
        QJsonArray list;
        for (const MemberDay& d : memberDays)
            list.append(QJsonObject{{QStringLiteral("day"), d.day.toString(Qt::ISODate)},
                                    {QStringLiteral("rounds"), std::max(0, d.rounds)},
                                    {QStringLiteral("distance_m"), Figure(d.distanceM, 1)}});
        days.append(QJsonObject{{QStringLiteral("phone"), phone}, {QStringLiteral("days"), list}});
    }
    const QJsonObject root{{QStringLiteral("from"), report.range.first.toString(Qt::ISODate)},
                           {QStringLiteral("to"), report.range.last.toString(Qt::ISODate)},
                           {QStringLiteral("store"), report.storeName},
                           {QStringLiteral("as_of"), Time(report.asOf)},
                           {QStringLiteral("members"), members},
                           {QStringLiteral("totals"), Figures(report.totals)},
                           {QStringLiteral("rounds"), rounds},
                           {QStringLiteral("days"), days}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool WriteReportJson(QIODevice& device, const Report& report)
{
    const QByteArray bytes = ReportJson(report);
    return device.write(bytes) == bytes.size();
}
