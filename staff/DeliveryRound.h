#pragma once
// One delivery round of a member: from leaving the store to coming back, with the stops on
// the way (standing outside the store long enough to be a customer's door). A round the
// member did not finish (off-line, or still out when the business day ended) is kept as
// unfinished and counts for no one's deliveries.

#include <QList>
#include <QtGlobal>

struct RoundStop {
    qint64 t = 0;           // wall clock (ms since the epoch, UTC) the member stood still from
    qint64 durationMs = 0;
    qint64 x = 0;           // KATEC metres
    qint64 y = 0;
};

struct DeliveryRound {
    qint64 left = 0;        // wall clock the member left the store
    qint64 back = 0;        // wall clock they came back (or the round was cut off)
    bool finished = false;  // came back to the store
    double distanceM = 0;
    double topKmh = 0;
    double farthestM = 0;   // the farthest point from the store
    qint64 farthestX = 0;
    qint64 farthestY = 0;
    QList<RoundStop> stops;

    qint64 durationMs() const { return back - left; }
};
