/*
 * Turns a report's figures into the Korean texts and table cells that set them against the period
 * before, and words the safety list and the busiest hour. A comparison starts with PreviousOf,
 * which finds the earlier figures; ChangeText then takes the difference column by column, and the
 * cell builders join it to the plain cells from MemberCells. Columns are walked by their number in
 * MemberColumn, so headers and cells line up only while both follow that order. Nothing is stored
 * between calls.
 */
#include "report/PeriodTexts.h"

#include "report/ReportPlace.h"

#include <QDateTime>

#include <cmath>

namespace {

// The arrow carries the sign, so magnitude has to be worded from the absolute value. Only an exact
// 0 gives ±0 here; callers deal with changes too small to show in their unit.
QString Signed(double change, const QString& magnitude)
{
    if (change == 0)
        return QStringLiteral("±0");
    return (change > 0 ? QStringLiteral("▲") : QStringLiteral("▼")) + magnitude;
}

// The figure a column compares, and whether the member has one.
std::optional<double> FigureOf(MemberColumn column, const MemberSummary& m)
{
    // The three parts are summed only over rounds whose split is known, so they are divided by
    // splitRounds, not rounds. With 5 rounds of which 4 are split, an outMs of 2400000 averages
    // 600000 ms.
    const auto perRound = [&m](qint64 together) -> std::optional<double> {
        return m.splitRounds > 0 ? std::optional<double>(double(together) / m.splitRounds) : std::nullopt;
    };
    switch (column) {
    case MemberColumn::Rounds: return m.rounds;
    case MemberColumn::AverageRound:
        return m.rounds > 0 ? std::optional<double>(double(m.roundMs) / m.rounds) : std::nullopt;
    case MemberColumn::Out: return perRound(m.outMs);
    case MemberColumn::AtDoor: return perRound(m.doorMs);
    case MemberColumn::Back: return perRound(m.backMs);
    case MemberColumn::Distance: return m.distanceM;
    case MemberColumn::KmPerRound:
        return m.rounds > 0 ? std::optional<double>(m.roundDistanceM / m.rounds) : std::nullopt;
    case MemberColumn::Moving: return double(m.movingMs);
    case MemberColumn::Overspeeds: return m.overspeeds;
    default: return std::nullopt;
    }
}

}  // namespace

bool IsComparedColumn(MemberColumn column)
{
    // Keep this list in step with FigureOf: a column named here without a figure there would get a
    // header but never a change.
    switch (column) {
    case MemberColumn::Rounds:
    case MemberColumn::AverageRound:
    case MemberColumn::Out:
    case MemberColumn::AtDoor:
    case MemberColumn::Back:
    case MemberColumn::Distance:
    case MemberColumn::KmPerRound:
    case MemberColumn::Moving:
    case MemberColumn::Overspeeds: return true;
    default: return false;
    }
}

std::optional<MemberSummary> PreviousOf(const Report& report, const MemberSummary& member)
{
    if (!report.previous)
        return std::nullopt;
    // The totals line is the one with no phone.
    if (member.phone.isEmpty())
        return report.previous->totals;
    for (const MemberSummary& m : report.previous->members)
        if (m.phone == member.phone)
            return m;
    // All zeros, so 5 rounds now read as ▲5, while the averages have no figure to compare and show
    // no change.
    return MemberSummary{};
}

QString ChangeText(MemberColumn column, const MemberSummary& now, const MemberSummary& before)
{
    const std::optional<double> a = FigureOf(column, now);
    const std::optional<double> b = FigureOf(column, before);
    if (!a || !b)
        return {};
    // Now less before: 5 rounds after 7 give -2, shown as ▼2.
    const double change = *a - *b;
    switch (column) {
    case MemberColumn::Rounds:
    case MemberColumn::Overspeeds: return Signed(change, QString::number(qRound64(std::abs(change))));
    case MemberColumn::Distance: {
        // Compared as text, so a change that rounds away to the same words as zero reads ±0 and
        // not an arrow beside a zero.
        const QString km = KmText(std::abs(change));
        return km == KmText(0) ? QStringLiteral("±0") : Signed(change, km);
    }
    case MemberColumn::KmPerRound: {
        const QString km = KmNumberText(std::abs(change));
        return km == KmNumberText(0) ? QStringLiteral("±0") : Signed(change, km);
    }
    // The remaining compared columns are times in milliseconds. An average going from 720000 to
    // 600000 gives ▼ with the text for 120000; less than a second either way counts as no change.
    default: {
        const QString time = DurationText(qint64(std::abs(change)));
        return std::abs(change) < 1000 ? QStringLiteral("±0") : Signed(change, time);
    }
    }
}

QStringList ComparedMemberCells(const MemberSummary& member, const MemberSummary& before, const ReportRange& range)
{
    QStringList cells = MemberCells(member, range);
    for (int c = 0; c < cells.size(); ++c) {
        // The cell's index is taken as its MemberColumn, which holds only while MemberCells keeps
        // the enum's order.
        const QString change = IsComparedColumn(MemberColumn(c)) ? ChangeText(MemberColumn(c), member, before) : QString();
        if (!change.isEmpty())
            cells[c] += u' ' + change;
    }
    return cells;
}

QStringList ReportMemberCells(const Report& report, const MemberSummary& member)
{
    // Without a period before, the cells stay plain.
    const std::optional<MemberSummary> before = PreviousOf(report, member);
    return before ? ComparedMemberCells(member, *before, report.range) : MemberCells(member, report.range);
}

QStringList ComparisonHeaders()
{
    // The name goes first and by itself, as it is not a compared column; ComparisonCells builds
    // its rows the same way.
    QStringList headers{MemberHeader(MemberColumn::Name)};
    for (int c = 0; c < int(MemberColumn::Count); ++c)
        if (IsComparedColumn(MemberColumn(c)))
            headers << MemberHeader(MemberColumn(c));
    return headers;
}

QStringList ComparisonCells(const MemberSummary& member, const MemberSummary& before, const ReportRange& range)
{
    const QStringList plain = MemberCells(member, range);
    QStringList cells{plain.first()};
    for (int c = 0; c < int(MemberColumn::Count); ++c) {
        const MemberColumn column = MemberColumn(c);
        if (!IsComparedColumn(column))
            continue;
        QString figure = plain.at(c);
        // A part's average alone: its slowest is in the members' table.
        if ((column == MemberColumn::Out || column == MemberColumn::AtDoor || column == MemberColumn::Back)
            && member.splitRounds > 0) {
            // splitRounds is above 0 here, so the division below is sound; without split rounds
            // the plain cell stands.
            const qint64 together = column == MemberColumn::Out ? member.outMs
                : column == MemberColumn::AtDoor               ? member.doorMs
                                                                : member.backMs;
            figure = DurationText(together / member.splitRounds);
        }
        const QString change = ChangeText(column, member, before);
        // The space goes in only when both texts are there.
        cells << (change.isEmpty() ? figure : figure.isEmpty() ? change : figure + u' ' + change);
    }
    return cells;
}

QString ComparisonText(const Report& report)
{
    if (!report.previous)
        return {};
    QString text = QStringLiteral("지난 기간 %1과 비교").arg(RangeText(report.previous->range));
    // asOf is set only when that period was cut short, so a whole period gets no clock time.
    if (report.previous->asOf > 0)
        text += QStringLiteral(" · %1까지").arg(DayClockText(report.previous->asOf));
    return text;
}

QStringList SafetyHeaders()
{
    return {QStringLiteral("종류"), QStringLiteral("직원"), QStringLiteral("시작"),
            QStringLiteral("시간"), QStringLiteral("최고 속도"), QStringLiteral("위치")};
}

QString SafetyKindText(SafetyItem::Kind kind)
{
    return kind == SafetyItem::Kind::Overspeed ? QStringLiteral("과속") : QStringLiteral("긴 정차");
}

QStringList SafetyCells(const SafetyItem& item, const ReportRange& range)
{
    const bool fast = item.kind == SafetyItem::Kind::Overspeed;
    // The order is that of SafetyHeaders. A long stop leaves the speed cell empty but still fills
    // it, so the place stays in its column.
    return {SafetyKindText(item.kind),
            item.name.isEmpty() ? item.phone : item.name,
            ReportTimeText(item.from, range),
            DurationText(item.durationMs),
            fast ? KmhText(item.topKmh) : QString(),
            PlaceText(item.x, item.y)};
}

QString SafetyCountText(const Report& report)
{
    int fast = 0;
    int stops = 0;
    // The conditional picks the counter itself, and the increment acts on that one.
    for (const SafetyItem& s : report.safety)
        ++(s.kind == SafetyItem::Kind::Overspeed ? fast : stops);
    return QStringLiteral("과속 %1번 · 긴 정차 %2번 (%3 넘게)").arg(fast).arg(stops).arg(DurationText(report.longStopMs));
}

int BusiestHour(const Report& report)
{
    int best = -1;
    // The strict comparison keeps the earliest hour on a tie: 4 rounds at both 12 and 18 give 12.
    // Hours without rounds are passed over, so best stays -1 when all are empty.
    for (int h = 0; h < report.hourRounds.size(); ++h)
        if (report.hourRounds.at(h) > 0 && (best < 0 || report.hourRounds.at(h) > report.hourRounds.at(best)))
            best = h;
    return best;
}

QString BusiestHourText(const Report& report)
{
    const int hour = BusiestHour(report);
    if (hour < 0)
        return QStringLiteral("배달 없음");
    // The end hour wraps at midnight, so hour 23 reads 23–0.
    return QStringLiteral("가장 바쁜 시간 %1–%2시 (배달 %3번)").arg(hour).arg((hour + 1) % 24).arg(report.hourRounds.at(hour));
}
