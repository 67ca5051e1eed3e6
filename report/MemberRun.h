#pragma once
// One member's stored points run through the live list's rules (MemberTrack) in time order,
// with the ticks the list's clock would have given between them, so that what depends on time
// alone (going stale and lost, the speed no longer known, a stop lasting) is seen as the list
// saw it. Counts the time in each state, each day's distance as the day ends and the rounds as
// they end. A point that is not connected is the member going off-line, as in the list: the
// time off-line counts for nothing, and a round under way waits for them as the list's does.
// A silent member is quiet until they are lost, then gone: neither quiet nor anything else.

#include "history/core/HistoryReader.h"
#include "report/ReportTypes.h"
#include "staff/BusinessDay.h"
#include "staff/MemberTrack.h"

#include <array>
#include <map>
#include <optional>
#include <vector>

// Where the store stands from t on (none: unknown).
struct StoreAt {
    qint64 t = 0;
    std::optional<std::pair<qint64, qint64>> point;
};

class MemberRun {
public:
    // rules, stores (in time order; the first is where the store stood when the range began)
    // and customers (the markers placed over the range, in time order; none: not known) outlive
    // the run.
    MemberRun(const TrackRules* rules, const std::vector<StoreAt>* stores,
              const std::vector<CustomerMark>* customers = nullptr);

    // A stored point; points come in time order.
    void point(const MemberPoint& p);
    // The range ends at rangeEnd; the run ends there or, sooner, at the end of the business
    // day of the member's last point: time passes up to it, and a round under way ends
    // unfinished.
    void finish(qint64 rangeEnd);

    // What the run counted: the time fields, top speed, overspeeds, first and last report.
    const MemberSummary& figures() const { return m_figures; }
    // Distance ridden per business day.
    const std::map<QDate, double>& dayDistances() const { return m_dayDistance; }
    // Every round that ended, oldest first, with the business day it began on.
    const std::vector<std::pair<QDate, DeliveryRound>>& rounds() const { return m_rounds; }
    // Where the store stood when each round ended, in the order of rounds().
    const std::vector<std::optional<std::pair<qint64, qint64>>>& roundStores() const { return m_roundStores; }
    // Every overspeed, oldest first (one still going when the run ended included).
    const std::vector<OverspeedRun>& overspeeds() const { return m_overspeeds; }
    // After finish, every stop outside the store, on a round or not, oldest first: a round's
    // stop is one of them (one still going when the run ended included).
    const QList<RoundStop>& stops() const { return m_stops; }
    // The member's track as it stands after the last point (nullptr while off-line): what a
    // live list goes on from.
    const MemberTrack* track() const { return m_track ? &*m_track : nullptr; }

private:
    enum class Spent { Moving, Standing, AtStore, Quiet, Gone };

    // Counts the time up to t to what the member was doing since the last moment, the list's
    // ticks before t included.
    void passTo(qint64 t);
    void tickAt(qint64 t);
    // The store's moves up to t (those at t included when through is set).
    void storesUpTo(qint64 t, bool through);
    void customersUpTo(qint64 t);
    void afterRules();
    void endTrack();
    Spent spent() const;

    const TrackRules* m_rules;
    const std::vector<StoreAt>* m_stores;
    size_t m_nextStore = 0;
    const std::vector<CustomerMark>* m_customers;
    size_t m_nextCustomer = 0;
    std::optional<std::pair<qint64, qint64>> m_store;
    BusinessDay m_calendar;
    std::optional<MemberTrack> m_track;  // none while off-line
    std::vector<TrackNote> m_notes;
    qint64 m_since = -1;       // the start of the time not yet counted; -1 off-line
    Spent m_spent = Spent::Standing;
    qint64 m_reportedAt = -1;  // the last report while on-line
    std::array<qint64, 3> m_ticks{};  // the moments after it the state may change by time alone, in order
    size_t m_tickCount = 0;
    size_t m_nextTick = 0;
    QDate m_day;               // the track's day and its distance before the last call
    double m_dayMetres = 0;

    MemberSummary m_figures;
    std::map<QDate, double> m_dayDistance;
    std::vector<std::pair<QDate, DeliveryRound>> m_rounds;
    std::vector<std::optional<std::pair<qint64, qint64>>> m_roundStores;
    std::vector<OverspeedRun> m_overspeeds;
    QList<RoundStop> m_stops;
};
