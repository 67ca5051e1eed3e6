#pragma once
// The words and figures of a report as every one of its forms shows them (the PDF, the CSV
// and the report window): the column headers, "합계", and one way of writing each figure.

#include "report/ReportTypes.h"

#include <QString>
#include <QStringList>

// The members' table, in this order.
enum class MemberColumn {
    Name, Rounds, AverageRound, Out, AtDoor, Back, Distance, KmPerRound, Moving, Standing, AtStore, Quiet,
    First, Last, TopSpeed, Overspeeds,
    Count
};

// The rounds' table, in this order.
enum class RoundColumn {
    Name, Left, Back, Duration, Split, Distance, TopSpeed, Stops,
    Count
};

// "직원", "배달", "평균 배달 시간", … "과속".
QString MemberHeader(MemberColumn column);
QStringList MemberHeaders();
// "직원", "출발", "복귀", "시간", "가는 길 · 고객 · 오는 길", "거리", "최고 속도", "정차".
QString RoundHeader(RoundColumn column);
QStringList RoundHeaders();

// The name the totals row shows: "합계".
QString TotalsName();
// "기록 없음": what a table or the chart with nothing in it says.
QString NothingRecordedText();
// "<store> 리포트", or "리포트" when the history knows no store name.
QString ReportTitle(const QString& storeName);

// "2026-12-16"
QString DayText(const QDate& day);
// "2026-12-16" for one day, "2026-12-10 – 2026-12-16" for a range.
QString RangeText(const ReportRange& range);

// "3.2 km" (one decimal, always kilometres, so a column of them lines up).
QString KmText(double metres);
// "3.2": kilometres without the unit, for a column whose header carries it.
QString KmNumberText(double metres);
// "62 km/h"
QString KmhText(double kmh);
// "24분", "1시간 5분", "2시간" to the nearest minute; "40초" under a minute, "0분" under a second.
QString DurationText(qint64 ms);
// "14:20" local time; empty for 0 (no report).
QString ClockText(qint64 msSinceEpoch);
// "2026-12-16 14:20" local time; empty for 0.
QString DayClockText(qint64 msSinceEpoch);
// A time inside the report: the clock alone when the report covers one day, else with the day.
QString ReportTimeText(qint64 msSinceEpoch, const ReportRange& range);
// "14:20 현재" for a report whose day is not over (the clock with the day when the moment is
// not on the range's last day); empty for a report of days that are over (asOf 0).
QString AsOfText(const Report& report);
// The range and, while it is not over, the moment its figures run to:
// "2026-12-16 · 14:20 현재".
QString RangeAsOfText(const Report& report);

// "미복귀": where an unfinished round's return would be.
QString NotBackText();
// "배달 중": there, for a round still under way when the report was made (a day not over).
QString UnderWayText();
// "마지막 보고까지": how far an unfinished round's time runs, beside its duration.
QString UpToLastReportText();
// "배달 7번", "배달 7번 · 미복귀 1번" or "배달 7번 · 배달 중 1번": a list of rounds counted
// as the tables count them, the finished ones, with those not finished beside them.
QString RoundsCountText(const QList<ReportRound>& rounds);

// The cells of one member's row, MemberColumn by MemberColumn; the totals (an empty name)
// are called TotalsName(). Figures that mean nothing without a round (the average, km per
// round) are empty then; km a round is the finished rounds' own distance over their number.
QStringList MemberCells(const MemberSummary& member, const ReportRange& range);
// The cells of one round's row, RoundColumn by RoundColumn; a round the member never came
// back from says "미복귀" where its return would be ("배달 중" while it is under way), and its
// time, which runs up to its last report, says so: "12분 (마지막 보고까지)".
// " · 끊김 3분" for a round the member was off-line on for that long; empty for none.
QString OfflineText(qint64 offlineMs);
QStringList RoundCells(const ReportRound& round, const ReportRange& range);
// "9분 · 4분 · 11분": a finished round's way out, time at the door and way back; empty
// without a delivery point.
QString SplitText(const RoundSplit& split);
// "9분 (최장 15분)": a part's average over the rounds with a delivery point, and its slowest;
// empty without one.
QString PartText(qint64 togetherMs, int rounds, qint64 slowestMs);

// True for the columns that hold a figure (shown right-aligned); the names are text.
bool IsFigureColumn(MemberColumn column);
bool IsFigureColumn(RoundColumn column);
