#pragma once
// One level of the benchmark, run against a fresh monitor: a steady stream of positions
// (staff joined first, then moving at a given rate of lines), or all staff joining at once.

#include "MonitorSession.h"

#include <QList>
#include <QString>

struct LevelResult {
    QString name;
    QString path;            // the drawing path's name
    QString drawnBy;         // how the monitor drew: "software" or "opengl"
    QString error;           // empty when the level ran
    int staff = 0;
    double rate = 0;         // lines a second; 0 for the burst
    double joinSeconds = 0;  // until the monitor answered after all staff joined
    QList<double> delaysMs;  // answers to the once-a-second ZM0080 during the stream
    qint64 linesSent = 0;
    qint64 linesHandled = 0; // handled by the end of the stream window
    double drainSeconds = 0; // after the stream ended, until the monitor caught up
    double settleSeconds = 0; // burst: until both processes were quiet again
    double monitorCores = 0; // share of one core over the stream (burst: CPU seconds)
    double rendererCores = 0;
    double xServerCores = 0; // the X server's share (0 offscreen)
    double load = 0;         // the machine's 1-minute load average at the end of the stream
    qint64 monitorRss = 0;
    qint64 rendererRss = 0;
    PageCount count;         // after the level, once quiet
    bool lostConnection = false;
};

LevelResult RunStream(MonitorSession& session, const DrawingPath& path, int staff, double rate, int seconds);
LevelResult RunJoinBurst(MonitorSession& session, const DrawingPath& path, int staff);
