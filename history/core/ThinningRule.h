#pragma once
// Which reports are worth a row: a member standing still is stored once per interval; a move,
// a change of connection or of name is stored at once, and after a stand with the stand's last
// report before it. A member who just moved is stored every kSettleEveryMs for kSettleMs, until
// the rules have seen them stand and judged the stand. So the rules run over the stored day see every stand
// begin and end when the live list saw it.

#include "history/core/HistoryTypes.h"

// The member's last stored point, as far as the rule needs it.
struct StoredPoint {
    qint64 t = 0;
    qint32 x = 0;
    qint32 y = 0;
    bool connected = false;
    QString name;
    bool hasMove = false;
    qint64 movedT = 0;  // the last stored report that was a move, and where
    qint32 movedX = 0;
    qint32 movedY = 0;
};

struct ThinningRule {
    // The rules' speed window (MemberTrack::kSpeedWindowMs) and a customer's stop
    // (customer_stop_s by default): a stand that short is judged by the rules on every report
    // of it, as the live list judged it.
    static constexpr qint64 kSettleMs = 15'000 + 30'000;
    // How often a settling member is stored: often enough for the speed window and a stop's
    // length, seldom enough that a slow ride keeps only every other report of a phone that
    // reports every two seconds.
    static constexpr qint64 kSettleEveryMs = 3'000;
    // A move that starts the settling: beyond a standing phone's scatter (MemberTrack::kJitterM),
    // so the scatter of one waiting at a door keeps none of its reports.
    static constexpr int kSettleMoveM = 25;

    int minMoveM = 10;
    qint64 minIntervalMs = 30000;

    enum class Verdict { Drop, Keep, KeepAfterStand };
    // The last report thinned away before a move ended a stand worth its row: the member stood
    // kStandMs or more since the last stored point (a slow ride's every other report is none).
    static constexpr qint64 kStandMs = 3'000;
    bool endsAStand(const StoredPoint* last, const PositionReport& held) const
    {
        return !last || held.t - last->t >= kStandMs;
    }
    // The report moved beyond the scatter (kSettleMoveM) from the last stored point, or from
    // the last move: a member stored whole after a move is still moving while they go on.
    bool moved(const StoredPoint& last, const PositionReport& report) const;
    // last is null for a member with no stored point.
    Verdict judge(const StoredPoint* last, const PositionReport& report) const;
    bool keeps(const StoredPoint* last, const PositionReport& report) const { return judge(last, report) != Verdict::Drop; }
};
