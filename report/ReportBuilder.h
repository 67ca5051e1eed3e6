#pragma once
// A report over stored business days: every stored position of the range, member by member
// in time order, run through the live list's rules (MemberTrack) with the store where the
// history says it stood, giving each member's figures, their rounds, a line a day and the
// totals. Reads its own connection to the history, so it may run on a worker thread.

#include "history/core/HistoryPlace.h"
#include "report/ReportTypes.h"
#include "staff/TrackRules.h"

#include <QString>

#include <functional>
#include <optional>

class ReportBuilder {
public:
    // progress: told now and then with the share done (0 … 1); false from it stops the build
    // (build() then gives nothing and errorText() says it was stopped).
    using Progress = std::function<bool(double done)>;

    ReportBuilder(const HistoryPlace& historyFile, const TrackRules& rules);

    // With range.compare, the period before of the same length too (report.previous).
    std::optional<Report> build(const ReportRange& range, const Progress& progress = {});
    QString errorText() const { return m_error; }
    // How many threads read and judge the members side by side, each with a connection of its
    // own (the members are shared out by the time their points span); progress is told on the
    // thread that calls build(). At first the processors, at most 4; on the office database
    // at most ReaderSlots' limit.
    void setWorkers(int workers);
    // The present moment (ms since the epoch, UTC): a day not over yet runs up to it, and the
    // report says "as of" it. At first the system's clock.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);

private:
    std::optional<Report> buildOne(const ReportRange& range, const Progress& progress);

    HistoryPlace m_file;
    TrackRules m_rules;
    QString m_error;
    int m_workers;
    Clock m_clock;
};
