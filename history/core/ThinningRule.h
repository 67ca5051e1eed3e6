#pragma once
// Which reports are worth a row: a member standing still, or creeping, is stored once per
// interval; a move, a change of connection or of name is stored at once.

#include "history/core/HistoryTypes.h"

// The member's last stored point, as far as the rule needs it.
struct StoredPoint {
    qint64 t = 0;
    qint32 x = 0;
    qint32 y = 0;
    bool connected = false;
    QString name;
};

struct ThinningRule {
    int minMoveM = 10;
    qint64 minIntervalMs = 30000;

    // last is null for a member with no stored point.
    bool keeps(const StoredPoint* last, const PositionReport& report) const;
};
