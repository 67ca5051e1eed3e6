#include "monitor/map/RendererWatch.h"

#include "monitor/map/MapBridge.h"

#include <algorithm>
#include <cstdio>

namespace {

QString EndText(QWebEnginePage::RenderProcessTerminationStatus status)
{
    switch (status) {
    case QWebEnginePage::CrashedTerminationStatus:
        return QStringLiteral("crashed");
    case QWebEnginePage::KilledTerminationStatus:
        return QStringLiteral("was killed");
    default:
        return QStringLiteral("ended abnormally");
    }
}

} // namespace

RendererWatch::RendererWatch(MapBridge* bridge, QObject* parent) : QObject(parent), m_bridge(bridge)
{
    m_clock.start();
    m_pause.setSingleShot(true);
    // The pauses are seconds long and rare: no reason to let them end early.
    m_pause.setTimerType(Qt::PreciseTimer);
    connect(&m_pause, &QTimer::timeout, this, &RendererWatch::reload);
    connect(m_bridge, &MapBridge::rendererEnded, this, &RendererWatch::rendererEnded);
}

void RendererWatch::rendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    // A normal end is the browser's own doing (the page closed or moved to another process).
    if (status == QWebEnginePage::NormalTerminationStatus)
        return;
    m_reloading = false;
    waitAndReload(QStringLiteral("the map page's renderer %1 (exit code %2)").arg(EndText(status)).arg(exitCode));
}

void RendererWatch::waitAndReload(const QString& what)
{
    // A death while a reload already waits changes nothing: that reload brings the page back.
    const qint64 pause = m_pause.isActive() ? m_pause.remainingTime() : m_backoff.died(m_clock.elapsed());
    std::fprintf(stderr, "ridewatch: %s; the map is loaded again in %.3g s\n", qPrintable(what), double(pause) / 1000.0);
    std::fflush(stderr);
    if (!m_pause.isActive())
        m_pause.start(int(pause));
}

void RendererWatch::reload()
{
    m_backoff.reloaded(m_clock.elapsed());
    m_reloading = true;
    m_bridge->reload();
}

bool RendererWatch::pageLoaded(bool ok)
{
    if (!m_reloading)
        return false;
    m_reloading = false;
    if (!ok) {
        waitAndReload(QStringLiteral("the map page did not load again"));
        return false;
    }
    return true;
}
