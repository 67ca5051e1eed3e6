#pragma once
// The words of what a report adds to the day's counts: a figure against the period before
// ("12 ▲3"), the safety list's rows, the deliveries by the hour and the busiest hour.

#include "report/ReportTexts.h"
#include "report/ReportTypes.h"

#include <QString>
#include <QStringList>

// The columns of the members' table that are compared with the period before.
bool IsComparedColumn(MemberColumn column);
// The member's figures then (by phone; the totals' for the totals, an empty name and phone);
// nothing for a report without a comparison; a member not seen then is compared with none.
std::optional<MemberSummary> PreviousOf(const Report& report, const MemberSummary& member);
// "▲3", "▼1.2 km", "±0": how a column's figure changed from before to now; empty where
// either has no figure (no round to average).
QString ChangeText(MemberColumn column, const MemberSummary& now, const MemberSummary& before);
// MemberCells with each compared column's change after its figure ("12 ▲3").
QStringList ComparedMemberCells(const MemberSummary& member, const MemberSummary& before, const ReportRange& range);
// MemberCells, compared when the report has the period before.
QStringList ReportMemberCells(const Report& report, const MemberSummary& member);
// The comparison's own table: the name, then each compared column's figure (a part's average
// alone) with its change ("5 ▲2").
QStringList ComparisonHeaders();
QStringList ComparisonCells(const MemberSummary& member, const MemberSummary& before, const ReportRange& range);
// "지난 기간 2024-04-01 – 2024-04-30과 비교" (with "· 14:20까지" when cut as the report is).
QString ComparisonText(const Report& report);

// The safety list's table, in this order.
enum class SafetyColumn { Kind, Name, Begin, Duration, TopSpeed, Place, Count };
QStringList SafetyHeaders();
// "과속" or "긴 정차".
QString SafetyKindText(SafetyItem::Kind kind);
QStringList SafetyCells(const SafetyItem& item, const ReportRange& range);
// "과속 3번 · 긴 정차 2번 (10분 넘게)".
QString SafetyCountText(const Report& report);

// The hour with the most deliveries (-1 when there were none).
int BusiestHour(const Report& report);
// "가장 바쁜 시간 12–13시 (배달 8번)"; "배달 없음" when there were none.
QString BusiestHourText(const Report& report);
