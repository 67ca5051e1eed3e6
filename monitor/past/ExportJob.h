#pragma once
// One export of stored positions to a file, run away from the window: its own reader on the
// history file, the rows streamed through the CSV or GPX writer into a QSaveFile, so the
// target holds either the whole export or what it held before.

#include "history/core/HistoryPlace.h"
#include <QString>
#include <QStringList>
#include <QtGlobal>

struct ExportRequest {
    enum class Format { Csv, Gpx };
    HistoryPlace historyFile;
    qint64 fromT = 0;  // milliseconds since the epoch, both included
    qint64 toT = 0;
    QStringList phones;  // empty: every member
    Format format = Format::Csv;
    QString gpxTrackName;  // the one member's track name (GPX)
    QString target;
};

struct ExportOutcome {
    bool ok = false;
    qint64 rows = 0;  // rows or track points written
    QString error;    // why not, in a sentence
};

ExportOutcome RunExport(const ExportRequest& request);
