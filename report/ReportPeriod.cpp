#include "report/ReportPeriod.h"

ReportRange PeriodOf(PeriodKind kind, const QDate& day)
{
    ReportRange r;
    r.kind = kind;
    switch (kind) {
    case PeriodKind::Week:
        r.first = day.addDays(1 - day.dayOfWeek());  // Monday is 1
        r.last = r.first.addDays(6);
        break;
    case PeriodKind::Month:
        r.first = QDate(day.year(), day.month(), 1);
        r.last = r.first.addMonths(1).addDays(-1);
        break;
    case PeriodKind::Day:
    case PeriodKind::Days:
        r.first = r.last = day;
        break;
    }
    return r;
}

ReportRange StepPeriod(const ReportRange& range, int step)
{
    ReportRange r = range;
    if (range.kind == PeriodKind::Month) {
        r.first = QDate(range.first.year(), range.first.month(), 1).addMonths(step);
        r.last = r.first.addMonths(1).addDays(-1);
        return r;
    }
    const qint64 days = (range.first.daysTo(range.last) + 1) * step;
    r.first = range.first.addDays(days);
    r.last = range.last.addDays(days);
    return r;
}

ReportRange PreviousPeriod(const ReportRange& range)
{
    ReportRange r = StepPeriod(range, -1);
    r.compare = false;
    return r;
}

QString PeriodKindText(PeriodKind kind)
{
    switch (kind) {
    case PeriodKind::Day: return QStringLiteral("일");
    case PeriodKind::Week: return QStringLiteral("주");
    case PeriodKind::Month: return QStringLiteral("월");
    case PeriodKind::Days: break;
    }
    return QStringLiteral("기간");
}

QString PeriodKindName(PeriodKind kind)
{
    switch (kind) {
    case PeriodKind::Day: return QStringLiteral("day");
    case PeriodKind::Week: return QStringLiteral("week");
    case PeriodKind::Month: return QStringLiteral("month");
    case PeriodKind::Days: break;
    }
    return QStringLiteral("days");
}
