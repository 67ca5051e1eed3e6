// KATEC (Bessel) to WGS84 longitude/latitude: TGeoConv::Conv against PROJ running the same
// transformation (tmerc +approx inverse, Molodensky, radians to degrees) on the same
// 100,000 points. BM_KatecToWgsRatio times both in each iteration and reports the ratio.

#include "geo/GeoConv.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <time.h>

namespace {

constexpr int kPointCount = 100000;

constexpr const char* kKatecToWgsPipeline =
    "+proj=pipeline"
    " +step +inv +proj=tmerc +lat_0=38 +lon_0=128 +k=0.9999 +x_0=400000 +y_0=600000"
    " +a=6377397.155 +b=6356078.96325 +approx"
    " +step +proj=molodensky +a=6377397.155 +b=6356078.96325"
    " +da=739.845 +df=1.00375573659495e-05 +dx=-128 +dy=481 +dz=664"
    " +step +proj=unitconvert +xy_in=rad +xy_out=deg";

// KATEC positions across the grid's area: random longitude/latitude around Korea placed on
// the grid, rounded to whole metres as the dispatch server sends them.
const std::vector<PJ_COORD>& Points()
{
    static const std::vector<PJ_COORD> points = [] {
        const TGeoConv toKatec(GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC);
        std::mt19937_64 random(26200);
        std::uniform_real_distribution<double> lon(125.0, 131.0);
        std::uniform_real_distribution<double> lat(33.0, 43.0);
        std::vector<PJ_COORD> result(kPointCount);
        for (PJ_COORD& c : result) {
            double x, y;
            toKatec.Conv(lon(random), lat(random), x, y);
            c = proj_coord(std::round(x), std::round(y), 0, 0);
        }
        return result;
    }();
    return points;
}

class Proj {
public:
    Proj() : m_ctx(proj_context_create()), m_pj(proj_create(m_ctx, kKatecToWgsPipeline)) {}
    ~Proj()
    {
        proj_destroy(m_pj);
        proj_context_destroy(m_ctx);
    }
    Proj(const Proj&) = delete;
    Proj& operator=(const Proj&) = delete;
    PJ* get() const { return m_pj; }

private:
    PJ_CONTEXT* m_ctx;
    PJ* m_pj;
};

void RunOurs(const TGeoConv& conv, const std::vector<PJ_COORD>& in, std::vector<PJ_COORD>& out)
{
    for (std::size_t i = 0; i < in.size(); ++i)
        conv.Conv(in[i].xy.x, in[i].xy.y, out[i].xy.x, out[i].xy.y);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
}

void RunProjEach(PJ* pj, const std::vector<PJ_COORD>& in, std::vector<PJ_COORD>& out)
{
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = proj_trans(pj, PJ_FWD, in[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
}

// proj_trans_array transforms in place, so the input is copied in first; the copy is
// part of what a caller of this path pays.
void RunProjArray(PJ* pj, const std::vector<PJ_COORD>& in, std::vector<PJ_COORD>& out)
{
    std::copy(in.begin(), in.end(), out.begin());
    proj_trans_array(pj, PJ_FWD, out.size(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
}

// Both sides must give the same answers before their speeds mean anything.
bool SameResults(benchmark::State& state, PJ* pj)
{
    const TGeoConv conv(GEO_BESSEL1984, GEO_KATEC, GEO_WGS84, GEO_GEOGRAPHIC);
    std::vector<PJ_COORD> ours(kPointCount), theirs(kPointCount);
    RunOurs(conv, Points(), ours);
    RunProjArray(pj, Points(), theirs);
    double worst = 0;
    for (int i = 0; i < kPointCount; ++i) {
        worst = std::max({worst, std::fabs(ours[i].xy.x - theirs[i].xy.x), std::fabs(ours[i].xy.y - theirs[i].xy.y)});
    }
    state.counters["max_diff_deg"] = worst;
    if (!(worst <= 1e-8)) {
        state.SkipWithError("results differ from PROJ by more than 1e-8 degree");
        return false;
    }
    return true;
}

void BM_TGeoConv(benchmark::State& state)
{
    const TGeoConv conv(GEO_BESSEL1984, GEO_KATEC, GEO_WGS84, GEO_GEOGRAPHIC);
    std::vector<PJ_COORD> out(kPointCount);
    for (auto _ : state)
        RunOurs(conv, Points(), out);
    state.SetItemsProcessed(state.iterations() * kPointCount);
}

void BM_ProjTrans(benchmark::State& state)
{
    const Proj proj;
    std::vector<PJ_COORD> out(kPointCount);
    for (auto _ : state)
        RunProjEach(proj.get(), Points(), out);
    state.SetItemsProcessed(state.iterations() * kPointCount);
}

void BM_ProjTransArray(benchmark::State& state)
{
    const Proj proj;
    std::vector<PJ_COORD> out(kPointCount);
    for (auto _ : state)
        RunProjArray(proj.get(), Points(), out);
    state.SetItemsProcessed(state.iterations() * kPointCount);
}

// The CPU time of this thread: on a shared machine it counts only the work being measured.
struct ThreadCpuClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ThreadCpuClock>;
    static constexpr bool is_steady = true;
    static time_point now()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec));
    }
};

// Each iteration converts the points with ours and with both PROJ paths, timing each by
// thread CPU time; the ratio is against the faster PROJ path.
void BM_KatecToWgsRatio(benchmark::State& state)
{
    using Clock = ThreadCpuClock;
    const TGeoConv conv(GEO_BESSEL1984, GEO_KATEC, GEO_WGS84, GEO_GEOGRAPHIC);
    const Proj proj;
    if (!SameResults(state, proj.get()))
        return;
    std::vector<PJ_COORD> out(kPointCount);
    std::chrono::duration<double> ours{}, each{}, array{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        RunOurs(conv, Points(), out);
        auto t1 = Clock::now();
        RunProjEach(proj.get(), Points(), out);
        auto t2 = Clock::now();
        RunProjArray(proj.get(), Points(), out);
        auto t3 = Clock::now();
        ours += t1 - t0;
        each += t2 - t1;
        array += t3 - t2;
    }
    const double points = double(state.iterations()) * kPointCount;
    const double oursRate = points / ours.count();
    const double projRate = points / std::min(each, array).count();
    state.counters["ours_pts_per_s"] = oursRate;
    state.counters["proj_trans_pts_per_s"] = points / each.count();
    state.counters["proj_array_pts_per_s"] = points / array.count();
    state.counters["ratio"] = oursRate / projRate;
    state.SetItemsProcessed(state.iterations() * kPointCount * 3);
}

BENCHMARK(BM_TGeoConv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjTrans)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjTransArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KatecToWgsRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
