#pragma once
// The periods a report covers: a business day, a week (Monday first), a month, or any days
// from one to another; the period before one of the same length (what it is compared with),
// and the next or the one before as ◀ and ▶ step.

#include "report/ReportTypes.h"

#include <QDate>
#include <QString>

// The period of the kind that holds day (Days: the day alone).
ReportRange PeriodOf(PeriodKind kind, const QDate& day);
// The period just before: the day, the week or the month before; days from one to another,
// as many days just before them.
ReportRange PreviousPeriod(const ReportRange& range);
// The period step periods on (back when negative), of the same kind: a month steps by
// months, days from one to another by their number.
ReportRange StepPeriod(const ReportRange& range, int step);
// "일", "주", "월", "기간".
QString PeriodKindText(PeriodKind kind);
// The word of a period for the command line and the files: "day", "week", "month", "days".
QString PeriodKindName(PeriodKind kind);
