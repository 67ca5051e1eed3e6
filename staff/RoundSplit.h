#pragma once
// Where a delivery round's time went: the ride out to the customer, the time at the door and
// the ride back. The delivery point is the round's stop nearest a customer marker the server
// placed during the round; without one near a stop, the stop farthest from the store; a
// round with no stop at all is split at its farthest point, with no time at the door.

#include "staff/DeliveryRound.h"

#include <optional>
#include <utility>

struct RoundSplit {
    bool known = false;     // the round has a delivery point (every round that went anywhere)
    bool byCustomer = false; // the point is the stop nearest a customer's marker
    qint64 outMs = 0;       // from leaving the store to the delivery point
    qint64 doorMs = 0;      // at the delivery point
    qint64 backMs = 0;      // from there back to the store
    qint64 at = 0;          // wall clock the member reached the delivery point
    qint64 x = 0;           // the delivery point (KATEC metres)
    qint64 y = 0;
};

// A marker further than this from every stop of the round is someone else's customer.
inline constexpr double kCustomerReachM = 300;

// The round split at its delivery point, store being where the store stood (none: the stop
// nearest the round's farthest point is the farthest), its end at endT (a round not yet
// back: the moment it is judged at; by default its return, or its last report).
RoundSplit SplitOf(const DeliveryRound& round, const std::optional<std::pair<qint64, qint64>>& store,
                   qint64 endT = -1);
