#pragma once
// One page that tells a business day at a glance, for paper or the day's folder: the totals,
// the riders with the most deliveries, the members' chart and the deliveries by the hour, the
// safety list's count, and "as of HH:MM" when the day is not over.

#include "report/ReportTypes.h"

#include <QString>

// How many riders the page names, the most deliveries first.
inline constexpr int kDayPageTopRiders = 5;

// Writes the page whole or not at all (as WriteReportPdf). report is a day's (its range's
// first day is the one told); on failure returns false and, when error is given, says why.
bool WriteDayPagePdf(const Report& report, const QString& path, QString* error);
