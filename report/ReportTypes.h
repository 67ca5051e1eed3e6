#pragma once
// What a report over stored business days says of each member: the same figures the live
// list's rules give (they are the same rules, run again over the stored positions), the
// member's delivery rounds, and the totals.

#include "staff/DeliveryRound.h"

#include <QDate>
#include <QList>
#include <QString>

// The business days a report covers, first and last included.
struct ReportRange {
    QDate first;
    QDate last;
    QStringList phones;  // empty: every member
};

// One member over the range.
struct MemberSummary {
    QString phone;
    QString name;              // the last name the history holds, as the list shows it
    int rounds = 0;            // finished delivery rounds
    qint64 roundMs = 0;        // the finished rounds' time together (average: roundMs / rounds)
    double roundDistanceM = 0; // the finished rounds' own distance together (km a round: / rounds)
    double distanceM = 0;      // ridden (glitches and standing jitter left out)
    qint64 movingMs = 0;       // riding
    qint64 standingMs = 0;     // standing outside the store
    qint64 atStoreMs = 0;
    qint64 quietMs = 0;        // stale or lost: no report for stale_after_s or longer
    qint64 first = 0;          // first and last report (ms since the epoch, UTC); 0: none
    qint64 last = 0;
    double topKmh = 0;
    int overspeeds = 0;
};

// A round of a member (finished or not), with the business day it began on.
struct ReportRound {
    QString phone;
    QString name;
    QDate day;
    DeliveryRound round;
    // Not finished because the report's last day is not over: the member, reporting within
    // lost_after_s of the moment the report runs to, is still out on it.
    bool underWay = false;
};

// The rounds and distance of one member on one day of the range (the chart over a range).
struct MemberDay {
    QDate day;
    int rounds = 0;
    double distanceM = 0;
};

struct Report {
    ReportRange range;
    QString storeName;              // as the history keeps it with the store's position
    QList<MemberSummary> members;   // by name, then phone
    QList<ReportRound> rounds;      // by phone, then time left
    QList<QPair<QString, QList<MemberDay>>> days;  // per phone, one entry a day of the range
    MemberSummary totals;           // every member added up (phone and name empty)
    // The moment the figures run to when the range's last day was not over as the report was
    // made ("as of"); 0 when every day of it was over.
    qint64 asOf = 0;
};
