#pragma once
// The window's side of the history: record() hands a report, an event or an ended delivery
// round to the writer thread for the cost of a lock and an append; the window never waits for
// the disk. The writer's troubles come back as signals for the status bar.

#include "history/core/HistoryBuffer.h"
#include "history/core/HistoryOptions.h"
#include "history/core/HistoryPlace.h"
#include "history/core/HistoryTypes.h"

#include <QObject>

#include <memory>

class HistoryWriter;
class QThread;

class HistoryRecorder : public QObject {
    Q_OBJECT
public:
    // Starts the writer on the file at path; with options.enabled false nothing is kept.
    HistoryRecorder(const HistoryPlace& place, const HistoryOptions& options, QObject* parent = nullptr);
    // Writes the last batch and joins the writer, waiting at most options.joinMs.
    ~HistoryRecorder() override;

    void record(const PositionReport& report) { m_buffer->add(report); }
    void record(const HistoryEvent& event) { m_buffer->add(event); }
    void record(const HistoryRound& round) { m_buffer->add(round); }

    // Runs a statement on the writer's connection and waits for it (tests fill the disk).
    bool execOnWriterForTest(const QString& sql);

Q_SIGNALS:
    void paused(const QString& why);  // the disk takes nothing; reports are held, the oldest dropped
    void resumed();
    void turnedOff(const QString& why);  // no history this session (a folder that cannot be written)
    // The office database: this monitor records for the store (true), or another one does.
    void recordingChanged(bool self);
    // The office database, following: what this monitor holds for the recorder passed its cap
    // (note says so; empty: no longer).
    void heldFull(const QString& note);

private:
    std::shared_ptr<HistoryBuffer> m_buffer;
    HistoryWriter* m_writer = nullptr;
    QThread* m_thread = nullptr;
    int m_joinMs;
};
