/*
 * Forwards map calls straight to the wrapped page, checking names against the staff list only
 * while the replay flag is set.
 */
#include "monitor/map/LiveMapGate.h"

bool LiveMapGate::isStaffFunction(const QString& name)
{
    return name == QLatin1String("addRider") || name == QLatin1String("removeRider")
        || name == QLatin1String("setRiderState") || name == QLatin1String("setRiderTrail");
}

// The script text is not inspected, so it passes even during a replay.
void LiveMapGate::RunMapScript(const QString& script)
{
    m_page.RunMapScript(script);
}

void LiveMapGate::CallMapFunction(const QString& name, const QStringList& args)
{
    // Dropped, not queued: clearing the flag resends nothing.
    if (m_replaying && isStaffFunction(name))
        return;
    m_page.CallMapFunction(name, args);
}

void LiveMapGate::CallOptionalMapFunction(const QString& name, const QStringList& args)
{
    if (m_replaying && isStaffFunction(name))
        return;
    m_page.CallOptionalMapFunction(name, args);
}
