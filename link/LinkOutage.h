#pragma once
// Where an accepted link stands while it is down: since when, how many attempts to reopen it
// were made, and whether one runs now or when Timer_Socket starts the next. A link that the
// server never accepted, or that it refused, is not down in this sense: nothing reopens it.

#include <QDateTime>
#include <QDeadlineTimer>

struct LinkOutage {
    QDateTime downSince;          // local time of the drop; invalid while the link is not down
    int attempts = 0;             // attempts started since the drop
    bool attempting = false;      // an attempt runs (connecting, or waiting for the CONN answer)
    QDeadlineTimer nextAttempt;   // when the pending Timer_Socket wait ends (not attempting)

    bool isDown() const { return downSince.isValid(); }
};
