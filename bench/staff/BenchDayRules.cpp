// The members' rules alone over a busy day (BusyDay.h: 300 members, 5.4 million reports in
// 10 hours): every report in time order through its member's MemberTrack (the monotonic and
// the wall clock both the report's time, each member's store known), and every member ticked
// once a simulated second, as the live list ticks its rows once a second while 150 reports
// a second arrive. A member whose connection drops leaves and comes back to the same rules
// (the day's figures and a round under way are the member's, not the connection's).
//   BM_Floor     the cost floor: the same loop doing only what any speed needs, the distance
//                from the member's last point and a push onto a short window;
//   BM_Filter    the position filter alone, every report through its member's filter;
//   BM_DayRules  the rules, the filter in front of them (ticks:1 with the once-a-second tick,
//                ticks:0 without it).
// items_per_second counts reports; cost_x_floor is how many times the floor's time the rules
// take, the figure to read on another machine.

#include "BusyDay.h"

#include "staff/MemberTrack.h"
#include "staff/PositionFilter.h"

#include <QCoreApplication>
#include <QHash>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <vector>

namespace {

// One report of the day, small so that the whole day stays in memory (16 bytes).
struct Report {
    qint32 t;  // ms after BusyDay::kStart
    qint32 x;
    qint32 y;
    quint16 member;
    bool connected;
};

struct Day {
    std::vector<Report> reports;
    std::vector<std::pair<qint64, qint64>> stores;  // each member's, where they first reported
};

const Day& TheDay()
{
    static const Day day = [] {
        Day d;
        d.reports.reserve(size_t(BusyDay::kMembers) * BusyDay::kSeconds / BusyDay::kReportEveryS);
        d.stores.resize(BusyDay::kMembers);
        QHash<QString, quint16> members;
        BusyDay::generate([&](std::deque<PositionReport>& second) {
            for (const PositionReport& r : second) {
                const auto it = members.constFind(r.phone);
                const quint16 m = it != members.constEnd() ? *it : members.insert(r.phone, quint16(members.size())).value();
                // Every member starts the day waiting at their store.
                if (d.stores[m].first == 0)
                    d.stores[m] = {r.x, r.y};
                d.reports.push_back({qint32(r.t - BusyDay::kStart), r.x, r.y, m, r.connected});
            }
        });
        return d;
    }();
    return day;
}

// Runs the day's reports in order; eachReport(report, at) for every report, eachSecond(at)
// once a simulated second, before that second's first report.
template <typename OnReport, typename OnSecond>
void RunDay(const Day& day, OnReport&& eachReport, OnSecond&& eachSecond)
{
    qint64 second = -1;
    for (const Report& r : day.reports) {
        const qint64 at = BusyDay::kStart + r.t;
        if (r.t / 1000 != second) {
            second = r.t / 1000;
            eachSecond(at);
        }
        eachReport(r, at);
    }
}

// Times the state's loop in reports a second, for the cost against the floor.
class Rate {
public:
    void start() { m_start = std::chrono::steady_clock::now(); }
    double stop(benchmark::State& state, size_t reports) const
    {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - m_start;
        state.SetItemsProcessed(qint64(state.iterations()) * qint64(reports));
        return double(state.iterations()) * double(reports) / took.count();
    }

private:
    std::chrono::steady_clock::time_point m_start;
};

double g_floorRate = 0;

void BM_Floor(benchmark::State& state)
{
    const Day& day = TheDay();
    struct Point {
        qint64 t;
        qint32 x;
        qint32 y;
    };
    Rate rate;
    rate.start();
    for (auto _ : state) {
        std::vector<std::deque<Point>> windows(BusyDay::kMembers);
        double metres = 0;
        qint64 seen = 0;
        RunDay(
            day,
            [&](const Report& r, qint64 at) {
                std::deque<Point>& w = windows[r.member];
                if (!w.empty())
                    metres += std::hypot(double(r.x - w.back().x), double(r.y - w.back().y));
                w.push_back({at, r.x, r.y});
                if (w.size() > 8)  // 15 s of reports every 2 s
                    w.pop_front();
            },
            [&](qint64) {
                for (const std::deque<Point>& w : windows)
                    seen += qint64(w.size());
            });
        benchmark::DoNotOptimize(metres);
        benchmark::DoNotOptimize(seen);
    }
    g_floorRate = rate.stop(state, day.reports.size());
}

void BM_Filter(benchmark::State& state)
{
    const Day& day = TheDay();
    const double maxKmh = TrackRules().maxPlausibleKmh;
    qint64 taken = 0;
    Rate rate;
    rate.start();
    for (auto _ : state) {
        std::vector<PositionFilter> filters(size_t(BusyDay::kMembers), PositionFilter(&maxKmh));
        PositionFilter::Out out;
        RunDay(
            day,
            [&](const Report& r, qint64 at) {
                if (r.connected)
                    taken += filters[r.member].push({at, at, r.x, r.y}, out);
            },
            [&](qint64) {});
    }
    const double perSecond = rate.stop(state, day.reports.size());
    benchmark::DoNotOptimize(taken);
    if (g_floorRate > 0)
        state.counters["cost_x_floor"] = g_floorRate / perSecond;
}

void BM_DayRules(benchmark::State& state)
{
    const Day& day = TheDay();
    const bool ticks = state.range(0) != 0;
    const TrackRules rules;
    std::vector<TrackNote> notes;
    qint64 noted = 0;
    qint64 finished = 0;
    Rate rate;
    rate.start();
    for (auto _ : state) {
        std::vector<std::unique_ptr<MemberTrack>> tracks;
        for (int m = 0; m < BusyDay::kMembers; ++m) {
            tracks.push_back(std::make_unique<MemberTrack>(&rules));
            tracks.back()->setStore(day.stores[size_t(m)]);
        }
        // What the live list does with what the rules say: takes the notes and the ended rounds.
        const auto told = [&](MemberTrack& track) {
            noted += qint64(notes.size());
            notes.clear();
            for (const DeliveryRound& round : track.takeEndedRounds())
                finished += round.finished;
        };
        RunDay(
            day,
            [&](const Report& r, qint64 at) {
                std::unique_ptr<MemberTrack>& track = tracks[r.member];
                if (r.connected) {
                    track->report(at, at, std::pair<qint64, qint64>{r.x, r.y}, notes);
                    told(*track);
                    return;
                }
                // Off-line: the member's rules wait for them to come back.
                track->leave(at);
                told(*track);
            },
            [&](qint64 at) {
                if (!ticks)
                    return;
                for (std::unique_ptr<MemberTrack>& track : tracks) {
                    track->tick(at, at, notes);
                    told(*track);
                }
            });
    }
    const double perSecond = rate.stop(state, day.reports.size());
    state.counters["notes_a_day"] = double(noted) / double(state.iterations());
    state.counters["rounds_a_day"] = double(finished) / double(state.iterations());
    if (g_floorRate > 0)
        state.counters["cost_x_floor"] = g_floorRate / perSecond;
}

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Filter)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DayRules)->ArgName("ticks")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("busy day: %zu reports of %d members\n", TheDay().reports.size(), BusyDay::kMembers);
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
