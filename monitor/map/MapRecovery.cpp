#include "monitor/map/MapRecovery.h"

#include "monitor/map/MapBridge.h"
#include "monitor/map/RendererWatch.h"

#include <utility>

MapRecovery::MapRecovery(MapBridge* bridge, std::function<void()> firstLoad, QObject* parent)
    : QObject(parent), m_bridge(bridge), m_watch(new RendererWatch(bridge, this)), m_firstLoad(std::move(firstLoad))
{
    connect(m_bridge, &MapBridge::loadEnd, this, [this](bool ok) {
        if (m_watch->pageLoaded(ok))
            restore();
        else if (ok || !m_watch->reloadWaiting())
            m_firstLoad();
        // A reload that failed waits for the next try: centring the missing page would put
        // the saved centre in place of the one last asked for.
    });
}

void MapRecovery::addRestoreStep(std::function<void()> step)
{
    m_steps.push_back(std::move(step));
}

void MapRecovery::restore()
{
    for (const auto& step : m_steps) {
        try {
            step();
        } catch (...) {
        }
    }
    // The customer markers the server placed, those placed while the page was away included.
    try {
        m_bridge->restoreCustomerMarkers();
    } catch (...) {
    }
    try {
        const QStringList centre = m_bridge->lastCentre();
        if (centre.isEmpty())
            m_firstLoad();
        else
            m_bridge->CallMapFunction(QStringLiteral("setCenterPoint"), centre);
    } catch (...) {
    }
}
