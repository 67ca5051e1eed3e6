#include "monitor/report/ReportSource.h"

#include <stdexcept>

ReportSource HistoryReportSource(const HistoryPlace& historyFile, const TrackRules& rules)
{
    return [historyFile, rules](const ReportRange& range, const ReportBuilder::Progress& progress) {
        // A build stopped by its caller gives nothing without an error; any other empty build
        // has its reason.
        bool stopped = false;
        ReportBuilder builder(historyFile, rules);
        std::optional<Report> report = builder.build(range, [&progress, &stopped](double done) {
            stopped = progress && !progress(done);
            return !stopped;
        });
        if (!report && !stopped)
            throw std::runtime_error(builder.errorText().toStdString());
        return report;
    };
}
