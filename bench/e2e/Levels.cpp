/*
 * Runs one benchmark level and fills a LevelResult. Both kinds connect a new monitor to a local
 * LoadServer, send it lines, and use a ZM0080 request as a marker: its answer shows that the lines
 * sent ahead of it were handled. Processor figures come from two samples taken around the measured
 * span. The stream level samples only after the join has gone quiet, while the burst level
 * measures the join itself. On an early return the monitor stays up until the next startMonitor()
 * or the end of the session.
 */
#include "Levels.h"

#include "LoadServer.h"
#include "ProcessUsage.h"
#include "Waiting.h"

#include <QElapsedTimer>
#include <QFile>

namespace {

constexpr int kAnswerLimitMs = 600000;

// Waits until the monitor and its browser helpers have gone quiet (the renderer may still be
// working through page calls after the monitor has answered); returns the seconds until the
// first quiet second began.
double Settle(qint64 pid, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    UsageSample before = SampleUsage(pid);
    // The limit is checked between samples, so the wait can pass it by about a second. Running out
    // of time is no error: the elapsed time is returned instead.
    while (clock.elapsed() < limitMs) {
        // Taken before the pause, so the quiet second itself is not counted: if the seconds
        // starting at 0 and 1 are busy and the one starting at 2 is quiet, the result is about 2,
        // not 3.
        const qint64 intervalStart = clock.elapsed();
        Pause(1000);
        const UsageSample after = SampleUsage(pid);
        const double own = CoreShare(before.ownCpuSeconds, after.ownCpuSeconds, before, after);
        const double helpers = CoreShare(before.childCpuSeconds, after.childCpuSeconds, before, after);
        if (own < 0.10 && helpers < 0.15)
            return double(intervalStart) / 1000.0;
        // Each second is compared with the one before it, so early work does not hide a later
        // quiet second.
        before = after;
    }
    return double(clock.elapsed()) / 1000.0;
}

double LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    // The first field of the line is the 1-minute average; an unreadable file gives 0.
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

// The X server's own use, apart from the monitor's: it copies every painted frame.
UsageSample SampleXServer(const MonitorSession& session)
{
    return session.xServerPid() != 0 ? SampleUsage(session.xServerPid()) : UsageSample{};
}

bool Connect(MonitorSession& session, const DrawingPath& path, LoadServer& server, LevelResult& result)
{
    // The saved map centre: the middle of the area the staff move in, so the map draws them.
    result.path = path.name();
    // Listening comes first because the port chosen here is written into the monitor's
    // configuration.
    if (!server.listen()) {
        result.error = QStringLiteral("cannot listen");
        return false;
    }
    if (!session.startMonitor(server.port(), path, LoadServer::centreOf(result.staff), &result.error))
        return false;
    result.drawnBy = session.drawnBy();
    if (!WaitUntil([&] { return server.admitted(); }, 30000)) {
        result.error = QStringLiteral("the monitor did not connect");
        return false;
    }
    return true;
}

bool AwaitAnswers(const LoadServer& server, LevelResult& result)
{
    if (WaitUntil([&] { return !server.answersPending(); }, kAnswerLimitMs, 5))
        return true;
    result.error = QStringLiteral("no answer within %1 s").arg(kAnswerLimitMs / 1000);
    return false;
}

} // namespace

LevelResult RunStream(MonitorSession& session, const DrawingPath& path, int staff, double rate, int seconds)
{
    LevelResult result;
    result.name = QStringLiteral("%1 / %2").arg(staff).arg(rate);
    result.staff = staff;
    result.rate = rate;
    LoadServer server;
    if (!Connect(session, path, server, result))
        return result;
    const qint64 pid = session.monitorPid();

    // The request follows the staff lines on the same socket, so the delay of its answer covers
    // the handling of the whole join.
    server.sendJoin(staff);
    server.askCentre();
    if (!AwaitAnswers(server, result))
        return result;
    result.joinSeconds = server.answerDelays().last() / 1000.0;
    Settle(pid, 120000);

    // Drops the delay of the join request, so that the list holds only what is asked from here on.
    server.clearAnswers();
    const qint64 sentBefore = server.linesSent();
    const UsageSample a = SampleUsage(pid);
    const UsageSample xa = SampleXServer(session);
    server.startStream(staff, rate);
    Pause(seconds * 1000);
    const UsageSample b = SampleUsage(pid);
    const UsageSample xb = SampleXServer(session);
    // Stopped only after the closing samples, so that both samples enclose nothing but streaming.
    server.stopStream();
    result.load = LoadAverage();
    result.xServerCores = CoreShare(xa.ownCpuSeconds, xb.ownCpuSeconds, xa, xb);
    result.linesSent = server.linesSent() - sentBefore;
    // Counts up to the last answered request, without the join. With 1000 staff joined and that
    // request placed behind 1400 lines, 400 are handled; with no stream request answered yet, the
    // result is 0.
    result.linesHandled = qMax<qint64>(0, server.linesHandled() - sentBefore);
    result.monitorCores = CoreShare(a.ownCpuSeconds, b.ownCpuSeconds, a, b);
    result.rendererCores = CoreShare(a.childCpuSeconds, b.childCpuSeconds, a, b);
    result.monitorRss = b.ownRssBytes;
    result.rendererRss = b.childRssBytes;

    // The last request asks behind everything sent: its delay is the backlog left.
    server.askCentre();
    if (!AwaitAnswers(server, result))
        return result;
    result.delaysMs = server.answerDelays();
    // AwaitAnswers() has seen the queue empty, so the last delay belongs to the request sent after
    // the stream. Taking it out leaves the once-a-second delays in the list.
    result.drainSeconds = result.delaysMs.takeLast() / 1000.0;
    Settle(pid, 120000);
    result.count = session.count();
    // Read before stopMonitor(), because ending the monitor closes its socket and would set the
    // flag as well.
    result.lostConnection = server.lostConnection();
    session.stopMonitor();
    return result;
}

LevelResult RunJoinBurst(MonitorSession& session, const DrawingPath& path, int staff)
{
    LevelResult result;
    result.name = QStringLiteral("%1 join at once").arg(staff);
    result.staff = staff;
    LoadServer server;
    if (!Connect(session, path, server, result))
        return result;
    const qint64 pid = session.monitorPid();

    // Sampled ahead of the join, so that the cost of receiving it is included.
    const UsageSample a = SampleUsage(pid);
    const UsageSample xa = SampleXServer(session);
    server.sendJoin(staff);
    server.askCentre();
    if (!AwaitAnswers(server, result))
        return result;
    result.joinSeconds = server.answerDelays().last() / 1000.0;
    result.linesSent = staff;
    result.linesHandled = server.linesHandled();
    // Total: until the renderer has drawn it all too and both processes are quiet.
    result.settleSeconds = result.joinSeconds + Settle(pid, 300000);
    const UsageSample b = SampleUsage(pid);
    const UsageSample xb = SampleXServer(session);
    result.load = LoadAverage();
    // Plain CPU seconds here, not a share of a core: the span lasts until things are quiet, and a
    // share would shrink as that wait grows.
    result.xServerCores = xb.ownCpuSeconds - xa.ownCpuSeconds;
    result.monitorCores = b.ownCpuSeconds - a.ownCpuSeconds;
    result.rendererCores = b.childCpuSeconds - a.childCpuSeconds;
    result.monitorRss = b.ownRssBytes;
    result.rendererRss = b.childRssBytes;
    result.count = session.count();
    result.lostConnection = server.lostConnection();
    session.stopMonitor();
    return result;
}
