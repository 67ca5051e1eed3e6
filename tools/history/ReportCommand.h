#pragma once
// `ridewatch-history report`: the report over stored business days (each member's figures,
// rounds and the totals, by the live list's rules with the settings of ridewatch.conf) as
// CSV, JSON or PDF, written to standard output or a file while a monitor may be writing the
// history.

#include "common/AppConfig.h"

#include <QStringList>

// The exit status: 0 done, 1 the history or the output failed, 2 wrong arguments.
int RunReport(const QStringList& arguments, const QString& defaultDb, const AppConfig& config);
// True when the arguments ask for a PDF, which needs a QGuiApplication (fonts, painting).
bool ReportWantsPdf(const QStringList& arguments);
