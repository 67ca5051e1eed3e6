#pragma once
// One delivery round of a member: from where they left the store's point to where they came
// back to it, with the stops on the way (staying outside the store long enough to be a
// customer's door) and the time they were off-line on it. A round the member did not finish
// (off-line or silent longer than a round waits, or still out when the business day ended) is
// kept as unfinished, runs up to its last report and counts for no one's deliveries.

#include <QList>
#include <QtGlobal>

struct RoundStop {
    qint64 t = 0;           // wall clock (ms since the epoch, UTC) the member stood still from
    qint64 durationMs = 0;
    qint64 x = 0;           // KATEC metres
    qint64 y = 0;
};

// A customer's marker the dispatch server placed while the round was under way (KATEC metres).
struct CustomerMark {
    qint64 t = 0;
    qint64 x = 0;
    qint64 y = 0;
};

struct DeliveryRound {
    qint64 left = 0;        // wall clock the member left the store
    qint64 back = 0;        // wall clock they came back; unfinished: the round's last report
    bool finished = false;  // came back to the store
    qint64 offlineMs = 0;   // off-line or silent on the way (stale or longer)
    double distanceM = 0;
    double topKmh = 0;
    double farthestM = 0;   // the farthest point from the store
    qint64 farthestX = 0;
    qint64 farthestY = 0;
    qint64 farthestT = 0;   // wall clock the member was there
    QList<RoundStop> stops;
    QList<CustomerMark> customers;

    qint64 durationMs() const { return back - left; }
};
