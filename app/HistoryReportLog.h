#pragma once
// The link's reports and connection events kept in the position history: each is stamped
// with the time of receipt and handed to the recorder, which writes it on its own thread.

#include "link/StaffReportLog.h"

#include <memory>

class HistoryRecorder;
struct AppConfig;

class HistoryReportLog : public StaffReportLog {
public:
    explicit HistoryReportLog(HistoryRecorder& recorder) : m_recorder(recorder) {}

    void staffReported(const QString& phone, const QString& name, qint64 x, qint64 y, double lon, double lat,
                       bool connected) override;
    void linkEvent(const QString& kind, const QString& text) override;

private:
    HistoryRecorder& m_recorder;
};

// The monitor's history on the file at path, or none when the settings turn it off.
std::unique_ptr<HistoryRecorder> StartHistory(const QString& path, const AppConfig& config);
