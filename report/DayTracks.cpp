#include "report/DayTracks.h"

#include "history/core/HistoryReader.h"
#include "report/MemberRun.h"
#include "report/StorePlaces.h"
#include "staff/BusinessDay.h"

#include <memory>

DayTracks::DayTracks(const HistoryPlace& place, const TrackRules& rules) : m_place(place), m_rules(rules) {}

std::optional<DaySeed> DayTracks::read(const QDate& day, qint64 untilT, const QHash<QString, qint64>& cutoffs,
                                       const Go& go)
{
    m_error.clear();
    DaySeed seed;
    seed.day = day;
    seed.rules = std::make_shared<TrackRules>(m_rules);
    const auto [fromT, endT] = BusinessDay(m_rules.dayStartsAtMinutes).spanOf(day);
    const qint64 toT = std::min(untilT, endT - 1);
    HistoryReader reader(m_place);
    if (!reader.open()) {
        m_error = reader.errorText();
        return std::nullopt;
    }
    const std::vector<StoreAt> stores = StoredStorePlaces(reader, fromT, endT);
    // A round under way goes on with the customers' markers placed on it so far.
    const std::vector<CustomerMark> customers = StoredCustomers(reader, fromT, toT + 1);
    seed.finishedRounds = reader.finishedRoundCounts(day);
    if (!reader.errorText().isEmpty()) {
        m_error = reader.errorText();
        return std::nullopt;
    }

    const HistoryMember* current = nullptr;  // only while the read runs
    HistoryMember member;                    // who it is, kept past the read
    std::unique_ptr<MemberRun> run;
    qint64 cutoff = 0;
    qint64 lastT = -1;
    auto finishMember = [&] {
        if (!run || lastT < 0)
            return;
        // The track as the rules left it, and the day's finished rounds, counted over every
        // track the run made of the day.
        MemberTrack track = run->track() ? *run->track() : MemberTrack(seed.rules.get());
        // The live list has its events and its rounds' stops; nobody takes the overspeeds or
        // the stops from it.
        track.keepOverspeeds(false);
        track.keepStops(false);
        int finished = 0;
        for (const auto& [roundDay, round] : run->rounds())
            finished += roundDay == day && round.finished ? 1 : 0;
        track.restoreDayRounds(day, finished);
        seed.members.push_back({member.phone, member.name, lastT, std::move(track)});
    };
    int sinceAsked = 0;
    const bool read = reader.memberPoints(fromT, toT, {}, [&](const HistoryMember& m, const MemberPoint& p) {
        if (&m != current) {
            finishMember();
            current = &m;
            member = m;
            run = std::make_unique<MemberRun>(seed.rules.get(), &stores, &customers);
            cutoff = cutoffs.value(m.phone, toT + 1);
            lastT = -1;
        }
        if (p.t < cutoff) {
            run->point(p);
            lastT = p.t;
        }
        if (go && ++sinceAsked >= 4096) {
            sinceAsked = 0;
            return go();
        }
        return true;
    });
    if (!read) {
        m_error = reader.errorText();
        return std::nullopt;
    }
    if (go && !go()) {
        m_error = QStringLiteral("the read was stopped");
        return std::nullopt;
    }
    finishMember();
    return seed;
}
