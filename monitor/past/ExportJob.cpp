/*
 * Runs one export from start to end on the calling thread: opens the reader, streams the rows
 * through the writer for the format, and commits the file last. Each failure returns early with ok
 * still false and an error text, so callers must look at ok before rows, which may already have
 * counted some.
 */
#include "monitor/past/ExportJob.h"

#include "history/core/HistoryExport.h"
#include "history/core/HistoryReader.h"

#include <QDir>
#include <QSaveFile>

ExportOutcome RunExport(const ExportRequest& request)
{
    ExportOutcome outcome;
    HistoryReader reader(request.historyFile);
    if (!reader.open()) {
        outcome.error = reader.errorText();
        return outcome;
    }
    QSaveFile file(request.target);
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(request.target), file.errorString());
        return outcome;
    }
    bool read = false;
    bool written = false;
    if (request.format == ExportRequest::Format::Csv) {
        CsvWriter csv(file);
        read = reader.positions(request.fromT, request.toT, request.phones, [&](const PositionReport& row) {
            csv.write(row);
            ++outcome.rows;
        });
        written = csv.ok();
    } else {
        GpxWriter gpx(file, request.gpxTrackName);
        read = reader.positions(request.fromT, request.toT, request.phones, [&](const PositionReport& row) {
            // The writer leaves out points without a position; the count says what the file holds.
            if (row.x > 0 && row.y > 0)
                ++outcome.rows;
            gpx.write(row);
        });
        written = gpx.finish();
    }
    // Checked before the writer's result: a read that broke off can leave a well-formed but short
    // file, which must not replace the target.
    if (!read) {
        file.cancelWriting();
        outcome.error = reader.errorText();
        return outcome;
    }
    // commit() is reached only after a complete write, and it can fail itself.
    if (!written || !file.commit()) {
        file.cancelWriting();
        outcome.error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(request.target), file.errorString());
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}
