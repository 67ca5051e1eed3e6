#include "app/HistoryReportLog.h"

#include "common/AppConfig.h"
#include "history/core/HistoryOptions.h"
#include "history/core/HistoryRecorder.h"

#include <QDateTime>

#include <limits>

namespace {

// The history keeps grid metres in 32 bits; a value beyond them is no position on the grid.
bool FitsGrid(qint64 v)
{
    return v > 0 && v <= std::numeric_limits<qint32>::max();
}

}  // namespace

HistoryReportLog::HistoryReportLog(HistoryRecorder& recorder)
    : m_recorder(recorder), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

void HistoryReportLog::staffReported(const QString& phone, const QString& name, qint64 x, qint64 y, double lon,
                                     double lat, bool connected)
{
    PositionReport report;
    report.t = m_clock();
    report.phone = phone;
    report.name = name;
    if (FitsGrid(x) && FitsGrid(y)) {
        report.x = qint32(x);
        report.y = qint32(y);
        report.lon = lon;
        report.lat = lat;
    }
    report.connected = connected;
    m_recorder.record(report);
}

void HistoryReportLog::linkEvent(const QString& kind, const QString& text)
{
    HistoryEvent event;
    event.t = m_clock();
    event.kind = kind;
    event.text = text;
    m_recorder.record(event);
}

std::unique_ptr<HistoryRecorder> StartHistory(const HistoryPlace& path, const AppConfig& config)
{
    const HistoryOptions options = HistoryOptions::fromConfig(config);
    if (!options.enabled || path.isEmpty())
        return nullptr;
    return std::make_unique<HistoryRecorder>(path, options);
}

