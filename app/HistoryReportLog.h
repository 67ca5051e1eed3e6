#pragma once
// The link's reports and connection events kept in the position history: each is stamped
// with the time of receipt and handed to the recorder, which writes it on its own thread.

#include "history/core/HistoryPlace.h"
#include "link/StaffReportLog.h"

#include <QtGlobal>

#include <functional>
#include <memory>

class HistoryRecorder;
struct AppConfig;

class HistoryReportLog : public StaffReportLog {
public:
    // Milliseconds since the epoch (UTC): the time of receipt each row is stamped with.
    using Clock = std::function<qint64()>;

    explicit HistoryReportLog(HistoryRecorder& recorder);
    // The wall clock (the system's by default); a test runs a day on one of its own.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    void staffReported(const QString& phone, const QString& name, qint64 x, qint64 y, double lon, double lat,
                       bool connected) override;
    void linkEvent(const QString& kind, const QString& text) override;

private:
    HistoryRecorder& m_recorder;
    Clock m_clock;
};

// The monitor's history on the file at path, or none when the settings turn it off.
std::unique_ptr<HistoryRecorder> StartHistory(const HistoryPlace& path, const AppConfig& config);
