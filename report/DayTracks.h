#pragma once
// The business day so far of every member, from the stored positions through the report's
// rules (MemberRun, with the store where the history says it stood): each member's track as
// it stands after their last stored point, for the live list to go on from after a restart or
// on a second monitor of the store. Reads its own connection to the history, so it may run on
// a worker thread.

#include "history/core/HistoryPlace.h"
#include "staff/DaySeed.h"
#include "staff/TrackRules.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class DayTracks {
public:
    // Asked now and then; false stops the read (read() then gives nothing).
    using Go = std::function<bool()>;

    DayTracks(const HistoryPlace& place, const TrackRules& rules);

    // The day's points up to untilT (wall ms), a member's only before their cutoff when they
    // have one (the list has had their reports since).
    std::optional<DaySeed> read(const QDate& day, qint64 untilT, const QHash<QString, qint64>& cutoffs,
                                const Go& go = {});
    QString errorText() const { return m_error; }

private:
    HistoryPlace m_place;
    TrackRules m_rules;
    QString m_error;
};
