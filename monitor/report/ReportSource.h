#pragma once
// Where the report window gets its reports: the stored history through ReportBuilder in the
// program, a scripted one in tests. Called on a worker thread; it should ask progress now and
// then and stop when progress says false (it may then give nothing). It says why it cannot
// build by throwing (std::exception, its what() in UTF-8).

#include "history/core/HistoryPlace.h"
#include "report/ReportBuilder.h"
#include "report/ReportTypes.h"

#include <functional>
#include <optional>

using ReportSource = std::function<std::optional<Report>(const ReportRange& range, const ReportBuilder::Progress& progress)>;

// The reports of the stored history in historyFile, judged by rules.
ReportSource HistoryReportSource(const HistoryPlace& historyFile, const TrackRules& rules);
