#include "report/ReportTexts.h"

#include <QDateTime>

#include <algorithm>
#include <array>

namespace {

constexpr std::array<const char16_t*, int(MemberColumn::Count)> kMemberHeaders = {
    u"직원", u"배달", u"평균 배달 시간", u"가는 길", u"고객", u"오는 길", u"주행", u"km/배달", u"운행 시간", u"정지 시간",
    u"매장 시간", u"끊김 시간", u"첫 보고", u"마지막 보고", u"최고 속도", u"과속",
};

constexpr std::array<const char16_t*, int(RoundColumn::Count)> kRoundHeaders = {
    u"직원", u"출발", u"복귀", u"시간", u"가는 길 · 고객 · 오는 길", u"거리", u"최고 속도", u"정차",
};

QString LocalText(qint64 msSinceEpoch, const QString& format)
{
    if (msSinceEpoch == 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toString(format);
}

// The share of each round in a figure; empty where there is no round to share it.
template <typename Format>
QString PerRound(int rounds, double value, Format format)
{
    return rounds > 0 ? format(value / rounds) : QString();
}

} // namespace

QString MemberHeader(MemberColumn column)
{
    return QString::fromUtf16(kMemberHeaders.at(size_t(column)));
}

QStringList MemberHeaders()
{
    QStringList headers;
    for (int c = 0; c < int(MemberColumn::Count); ++c)
        headers << MemberHeader(MemberColumn(c));
    return headers;
}

QString RoundHeader(RoundColumn column)
{
    return QString::fromUtf16(kRoundHeaders.at(size_t(column)));
}

QStringList RoundHeaders()
{
    QStringList headers;
    for (int c = 0; c < int(RoundColumn::Count); ++c)
        headers << RoundHeader(RoundColumn(c));
    return headers;
}

QString TotalsName()
{
    return QStringLiteral("합계");
}

QString NothingRecordedText()
{
    return QStringLiteral("기록 없음");
}

QString ReportTitle(const QString& storeName)
{
    const QString word = QStringLiteral("리포트");
    return storeName.trimmed().isEmpty() ? word : storeName.trimmed() + u' ' + word;
}

QString DayText(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

QString RangeText(const ReportRange& range)
{
    if (range.first == range.last || !range.last.isValid())
        return DayText(range.first);
    return DayText(range.first) + QStringLiteral(" – ") + DayText(range.last);
}

QString KmNumberText(double metres)
{
    return QString::number(std::max(0.0, metres) / 1000.0, 'f', 1);
}

QString KmText(double metres)
{
    return KmNumberText(metres) + QStringLiteral(" km");
}

QString KmhText(double kmh)
{
    return QString::number(qRound64(std::max(0.0, kmh))) + QStringLiteral(" km/h");
}

QString DurationText(qint64 ms)
{
    ms = std::max<qint64>(0, ms);
    if (ms < 60'000)
        return ms >= 1000 ? QString::number(ms / 1000) + QStringLiteral("초") : QStringLiteral("0분");
    const qint64 minutes = (ms + 30'000) / 60'000;
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral("분");
    const QString hours = QString::number(minutes / 60) + QStringLiteral("시간");
    return minutes % 60 ? hours + u' ' + QString::number(minutes % 60) + QStringLiteral("분") : hours;
}

QString ClockText(qint64 msSinceEpoch)
{
    return LocalText(msSinceEpoch, QStringLiteral("HH:mm"));
}

QString DayClockText(qint64 msSinceEpoch)
{
    return LocalText(msSinceEpoch, QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString ReportTimeText(qint64 msSinceEpoch, const ReportRange& range)
{
    return range.first == range.last ? ClockText(msSinceEpoch) : DayClockText(msSinceEpoch);
}

QString AsOfText(const Report& report)
{
    if (report.asOf <= 0)
        return {};
    const QDate day = QDateTime::fromMSecsSinceEpoch(report.asOf).date();
    // A business day runs past midnight: the clock alone reads as the range's last day's.
    const bool sameDay = day == report.range.last || day == report.range.last.addDays(1);
    return (sameDay ? ClockText(report.asOf) : DayClockText(report.asOf)) + QStringLiteral(" 현재");
}

QString RangeAsOfText(const Report& report)
{
    const QString asOf = AsOfText(report);
    return asOf.isEmpty() ? RangeText(report.range) : RangeText(report.range) + QStringLiteral(" · ") + asOf;
}

QString NotBackText()
{
    return QStringLiteral("미복귀");
}

QString UnderWayText()
{
    return QStringLiteral("배달 중");
}

QString UpToLastReportText()
{
    return QStringLiteral("마지막 보고까지");
}

QString RoundsCountText(const QList<ReportRound>& rounds)
{
    qsizetype underWay = 0;
    qsizetype notBack = 0;
    for (const ReportRound& r : rounds)
        if (!r.round.finished)
            ++(r.underWay ? underWay : notBack);
    QString text = QStringLiteral("배달 %1번").arg(rounds.size() - underWay - notBack);
    if (underWay > 0)
        text += QStringLiteral(" · %1 %2번").arg(UnderWayText()).arg(underWay);
    if (notBack > 0)
        text += QStringLiteral(" · %1 %2번").arg(NotBackText()).arg(notBack);
    return text;
}

QStringList MemberCells(const MemberSummary& member, const ReportRange& range)
{
    return {
        member.name.isEmpty() && member.phone.isEmpty() ? TotalsName() : member.name,
        QString::number(member.rounds),
        PerRound(member.rounds, double(member.roundMs), [](double ms) { return DurationText(qint64(ms)); }),
        PartText(member.outMs, member.splitRounds, member.slowestOutMs),
        PartText(member.doorMs, member.splitRounds, member.slowestDoorMs),
        PartText(member.backMs, member.splitRounds, member.slowestBackMs),
        KmText(member.distanceM),
        // The rounds' own distance: riding between rounds is no one's delivery.
        PerRound(member.rounds, member.roundDistanceM, KmNumberText),
        DurationText(member.movingMs),
        DurationText(member.standingMs),
        DurationText(member.atStoreMs),
        DurationText(member.quietMs),
        ReportTimeText(member.first, range),
        ReportTimeText(member.last, range),
        KmhText(member.topKmh),
        QString::number(member.overspeeds),
    };
}

QString OfflineText(qint64 offlineMs)
{
    // Off-line on the way and back in time: the round went on; how long the signal was gone.
    return offlineMs > 0 ? QStringLiteral(" · 끊김 ") + DurationText(offlineMs) : QString();
}

QStringList RoundCells(const ReportRound& round, const ReportRange& range)
{
    const DeliveryRound& r = round.round;
    return {
        round.name,
        ReportTimeText(r.left, range),
        r.finished ? ReportTimeText(r.back, range) : round.underWay ? UnderWayText() : NotBackText(),
        (r.finished ? DurationText(r.durationMs())
                    : DurationText(r.durationMs()) + QStringLiteral(" (") + UpToLastReportText() + u')')
            + OfflineText(r.offlineMs),
        SplitText(round.split),
        KmText(r.distanceM),
        KmhText(r.topKmh),
        QString::number(r.stops.size()),
    };
}

QString SplitText(const RoundSplit& split)
{
    if (!split.known)
        return {};
    return DurationText(split.outMs) + QStringLiteral(" · ") + DurationText(split.doorMs) + QStringLiteral(" · ")
        + DurationText(split.backMs);
}

QString PartText(qint64 togetherMs, int rounds, qint64 slowestMs)
{
    if (rounds <= 0)
        return {};
    return DurationText(togetherMs / rounds) + QStringLiteral(" (최장 ") + DurationText(slowestMs) + u')';
}

bool IsFigureColumn(MemberColumn column)
{
    return column != MemberColumn::Name;
}

bool IsFigureColumn(RoundColumn column)
{
    return column != RoundColumn::Name;
}
