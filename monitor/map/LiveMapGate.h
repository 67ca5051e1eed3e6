#pragma once
// Stands between the live staff reports and the map page: while a replay owns the staff
// markers, the live calls that draw members (addRider, removeRider, setRiderState,
// setRiderTrail) are dropped here, and everything else (the store, customers, the centre,
// the centre-report scripts) goes through. The staff list keeps following the link; only the
// map waits until the replay ends and puts the live markers back.

#include "link/MapCalls.h"

class LiveMapGate : public MapCalls {
public:
    explicit LiveMapGate(MapCalls& page) : m_page(page) {}

    void setReplaying(bool on) { m_replaying = on; }
    bool replaying() const { return m_replaying; }

    // True for the page functions that draw a member.
    static bool isStaffFunction(const QString& name);

    void RunMapScript(const QString& script) override;
    void CallMapFunction(const QString& name, const QStringList& args) override;
    void CallOptionalMapFunction(const QString& name, const QStringList& args) override;

private:
    MapCalls& m_page;
    bool m_replaying = false;
};
