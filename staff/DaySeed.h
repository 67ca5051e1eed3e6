#pragma once
// The business day so far of the members, read from the history: for each, their track as the
// rules left it after their last stored point, for the staff list to go on from after a
// restart or on a second monitor of the store, so its 배달 and 주행 are the day's and not this
// session's.

#include "staff/MemberTrack.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

struct SeededMember {
    QString phone;
    QString name;
    qint64 lastT = 0;  // the wall time of the last stored point the track was run over
    MemberTrack track;
};

struct DaySeed {
    QDate day;
    // The rules the tracks were run by (each track points at them): the list keeps them with
    // the tracks and holds them to its own.
    std::shared_ptr<TrackRules> rules;
    std::vector<SeededMember> members;
    // The rounds each member finished this day as the history kept them when they ended (a
    // floor under the tracks' counts: a day whose positions were not all kept still has them).
    QHash<QString, int> finishedRounds;
};
