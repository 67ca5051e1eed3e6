#pragma once
// What a report over stored business days says of each member: the same figures the live
// list's rules give (they are the same rules, run again over the stored positions), the
// member's delivery rounds, and the totals.

#include "staff/DeliveryRound.h"
#include "staff/RoundSplit.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

// What the days of a report are: one business day, a week (Monday to Sunday), a month, or
// any days from one to another.
enum class PeriodKind { Day, Week, Month, Days };

// The business days a report covers, first and last included.
struct ReportRange {
    QDate first;
    QDate last;
    QStringList phones;  // empty: every member
    PeriodKind kind = PeriodKind::Days;
    // Also the figures of the period before (ReportPeriod's previous), to compare with.
    bool compare = false;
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
    // Where the finished rounds' time went (RoundSplit): together over the rounds with a
    // delivery point (average: / splitRounds), and the slowest of each part.
    int splitRounds = 0;
    qint64 outMs = 0;
    qint64 doorMs = 0;
    qint64 backMs = 0;
    qint64 slowestOutMs = 0;
    qint64 slowestDoorMs = 0;
    qint64 slowestBackMs = 0;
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
    RoundSplit split;  // a finished round's parts; unknown for one not finished
};

// Something an owner looks at for safety: an overspeed (from its first report over the limit,
// for how long, its top speed and where the member was at it) or a stop outside the store
// longer than the rules' longStopMs (from when, how long, where).
struct SafetyItem {
    enum class Kind { Overspeed, LongStop };
    Kind kind = Kind::Overspeed;
    QString phone;
    QString name;
    QDate day;
    qint64 from = 0;        // ms since the epoch, UTC
    qint64 durationMs = 0;
    double topKmh = 0;      // an overspeed's
    qint64 x = 0;           // KATEC metres
    qint64 y = 0;
};

// The figures of the period before a report's, of the same length, to compare with: each
// member's (by phone; a member of that period only is not in the report's table) and the totals.
struct ReportComparison {
    ReportRange range;
    QList<MemberSummary> members;
    MemberSummary totals;
    qint64 asOf = 0;  // cut at the same point of the period as the report, when that is not over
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
    QList<MemberDay> totalDays;     // every member added up, a day of the range each
    // Finished rounds by the local hour (0 … 23) their member reached the delivery point (or
    // left the store, for a round with none).
    QList<int> hourRounds = QList<int>(24, 0);
    QList<SafetyItem> safety;       // by time
    qint64 longStopMs = 0;          // the rules' longStopMs the safety list was made with
    int dayStartsAtMinutes = 6 * 60;  // the rules' business day
    std::optional<ReportComparison> previous;
    // The moment the figures run to when the range's last day was not over as the report was
    // made ("as of"); 0 when every day of it was over.
    qint64 asOf = 0;
};
