// Arbitrary bytes as a day of a few members under one set of rules: reports with and without
// a position (anywhere: the grid's edges, zero, negative, near the integer limits, huge
// jumps), ticks, the monotonic and the wall clock stepping on their own (repeated, back,
// far forward, to the limits of qint64 and of the calendar), the store known, unknown or
// moving, members leaving, rounds restored from the history, the rules themselves changing
// and the local time zone changing under a running day. The same bytes also drive a staff
// list through what the link calls (cells, reports, the once-a-second tick, rows coming and
// going) on the same injected clocks.
//
// After every step each member's figures must be figures: speed and store distance -1 or
// finite and not negative, the day's distance finite and not negative, rounds and ages not
// negative; every note, event and computed cell must read as a number a person can use (no
// "nan", no "inf", no minus sign before a digit); every ended round and its stops must have
// finite, non-negative sizes and durations. A broken rule aborts, so libFuzzer keeps the input.
//
// The input: byte 0 the time zone, then the ten limits, the two clocks' start, then
// operations (a byte for the operation, one for the member, then its arguments) until the
// bytes run out; reads past the end are zero. FUZZ_RULES_TRACE=1 prints what the rules say.

#include "staff/BusinessDay.h"
#include "staff/MemberTrack.h"
#include "staff/PositionFilter.h"
#include "staff/StaffColumns.h"
#include "staff/StaffListModel.h"
#include "staff/TrackRules.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr int kMembers = 3;

// Zones with what a business day must survive: none (Seoul today), a day that never happened
// (Samoa skipped 30 December 2011), daylight saving at midnight (Sao Paulo until 2019), at
// 02:00 (Berlin), by half an hour (Lord Howe), and UTC.
const char* const kZones[] = {"Asia/Seoul",        "Pacific/Apia",        "America/Sao_Paulo",
                              "Europe/Berlin",     "Australia/Lord_Howe", "UTC"};

// Moments worth landing on: the limits of qint64, around zero, the calendar's far ends (year 1,
// 9999, the ±8.64e15 ms a script date holds), Samoa's skipped day, a plain busy day.
const qint64 kMoments[] = {kMin,
                           kMin + 1,
                           kMin + 14 * 3'600'000,
                           -62'135'596'800'000,  // 0001-01-01 UTC
                           -8'640'000'000'000'000,
                           -1,
                           0,
                           1,
                           1'325'239'200'000,  // 2011-12-30 10:00 UTC, Samoa's missing day
                           1'714'521'600'000,  // 2024-05-01 09:00 KST
                           253'402'300'799'999,  // 9999-12-31 23:59:59.999 UTC
                           8'640'000'000'000'000,
                           kMax - 14 * 3'600'000,
                           kMax - 1,
                           kMax};

// Coordinates worth landing on: the grid's edges and the integer limits.
const qint64 kCoordinates[] = {kMin, -1, 0, 1, 2, 300'000, 500'000, std::numeric_limits<qint32>::max(),
                               qint64(std::numeric_limits<qint32>::max()) + 1, 1'000'000'000'000'000,
                               kMax - 1, kMax};

// The list's cells as the link writes them, and what a hostile server might send instead.
const char* const kCellTexts[] = {"", "0", "1", "-1", "300000", "500000", "300150", "2147483647",
                                  "9223372036854775807", "9223372036854775808", "-9223372036854775808",
                                  " 12", "1e5", "abc", "+5", "00012"};
const char* const kPhones[] = {"", "01000000001", "01000000002", "01000000003"};

[[noreturn]] void Fail(const char* what, double value = 0)
{
    std::fprintf(stderr, "rules broken: %s (%g)\n", what, value);
    std::fflush(stderr);
    std::abort();
}

// The input, read front to back; past its end every read is zero.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    uint8_t u8() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint64_t bits(int bytes)
    {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | u8();
        return v;
    }
    qint64 s64() { return qint64(bits(8)); }
    template <typename T, size_t N>
    const T& pick(const T (&table)[N])
    {
        return table[u8() % N];
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

qint64 Add(qint64 a, qint64 b)
{
    qint64 sum;
    return __builtin_add_overflow(a, b, &sum) ? (b > 0 ? kMax : kMin) : sum;
}

qint64 Sub(qint64 a, qint64 b)
{
    qint64 difference;
    return __builtin_sub_overflow(a, b, &difference) ? (b > 0 ? kMin : kMax) : difference;
}

qint64 Times(qint64 a, qint64 b)
{
    qint64 product;
    return __builtin_mul_overflow(a, b, &product) ? ((a < 0) != (b < 0) ? kMin : kMax) : product;
}

// A clock's next reading: the same again, a little or a lot forward or back, or a moment
// anywhere.
qint64 Step(qint64 clock, Bytes& in)
{
    switch (in.u8() % 8) {
    case 0:
        return clock;
    case 1:
        return Add(clock, qint64(in.bits(2)));
    case 2:
        return Add(clock, qint64(in.u8()) * 60'000);
    case 3:
        return Sub(clock, qint64(in.bits(2)));
    case 4:
        return Add(clock, qint64(in.bits(8) >> (in.u8() % 64)));
    case 5:
        // Back by any amount, the most negative one included (never negated).
        return Sub(clock, qint64(in.bits(8) >> (in.u8() % 64)));
    case 6:
        return in.pick(kMoments);
    default:
        return in.s64();
    }
}

// A limit of the rules: one of the usual values (0 included), or any within the setting's
// widest range.
template <typename T>
T Limit(Bytes& in, std::initializer_list<T> usual, T widest)
{
    const uint8_t b = in.u8();
    if (b < 0x80)
        return usual.begin()[b % usual.size()];
    const uint64_t raw = in.bits(4);
    if constexpr (std::is_floating_point_v<T>)
        return T(double(raw) / double(0xffffffffu) * widest);
    else
        return T(raw % (uint64_t(widest) + 1));
}

void SetRule(TrackRules& rules, int which, Bytes& in)
{
    constexpr qint64 year = 365LL * 86'400'000;
    switch (which % 12) {
    case 0: rules.freshness.staleMs = Limit<qint64>(in, {60'000, 0, 1, 1000, 300'000}, year); break;
    case 1: rules.freshness.lostMs = Limit<qint64>(in, {300'000, 0, 1, 60'000, 1000}, year); break;
    case 2: rules.motion.movedM = Limit<double>(in, {30, 0, 1, 100'000}, 100'000); break;
    case 3: rules.motion.stoppedMs = Limit<qint64>(in, {300'000, 0, 1, 1000}, year); break;
    case 4: rules.motion.storeRadiusM = Limit<double>(in, {150, 0, 1, 100'000}, 100'000); break;
    case 5: rules.speedLimitKmh = Limit<double>(in, {60, 0, 1, 1000}, 1000); break;
    case 6: rules.overspeedAfterMs = Limit<qint64>(in, {10'000, 0, 1, 3'600'000}, 3'600'000); break;
    case 7: rules.maxPlausibleKmh = Limit<double>(in, {150, 0, 1, 10'000}, 10'000); break;
    case 8: rules.customerStopMs = Limit<qint64>(in, {30'000, 0, 1, 86'400'000}, 86'400'000); break;
    case 9: rules.stopRadiusM = Limit<double>(in, {40, 0, 1, 10'000}, 10'000); break;
    case 10: rules.roundResumeMs = Limit<qint64>(in, {900'000, 0, 1, 86'400'000}, 86'400'000); break;
    default: rules.dayStartsAtMinutes = Limit<int>(in, {360, 0, 1, 1439, 720}, 1439); break;
    }
}

using Position = std::optional<std::pair<qint64, qint64>>;

// Somewhere to report from: nowhere, a notable coordinate, near the store or the last point
// (the rides that make rounds), or anywhere at all.
Position Place(Bytes& in, const Position& store, const Position& last)
{
    const std::pair<qint64, qint64> near = last ? *last : store ? *store : std::pair<qint64, qint64>{300'000, 500'000};
    const auto around = [&](const std::pair<qint64, qint64>& at, qint64 scale) {
        return std::pair{Add(at.first, Times(int8_t(in.u8()), scale)), Add(at.second, Times(int8_t(in.u8()), scale))};
    };
    switch (in.u8() % 8) {
    case 0:
        return std::nullopt;
    case 1:
        return std::pair{in.pick(kCoordinates), in.pick(kCoordinates)};
    case 2:
        return around(store ? *store : near, 4);
    case 3:
        return around(near, 2);
    case 4:
        return around(near, 64);
    case 5:
        return std::pair{qint64(in.bits(4)), qint64(in.bits(4))};
    case 6:
        return std::pair{in.s64(), in.s64()};
    default:
        return around(near, qint64(1) << (in.u8() % 62));
    }
}

QDate Day(Bytes& in, const QDate& known, qint64 wall)
{
    switch (in.u8() % 6) {
    case 0:
        return known;
    case 1:
        return known.addDays(1);
    case 2:
        return BusinessDay().dayOf(wall);
    case 3:
        return QDate();
    case 4:
        return QDate::fromJulianDay(in.s64());
    default:
        return QDate(2011, 12, 30);
    }
}

int Rounds(Bytes& in)
{
    const int usual[] = {0, 1, 3, -1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
    return in.u8() < 0x80 ? in.pick(usual) : int(in.bits(4));
}

void CheckText(const QString& text, const char* what)
{
    if (text.contains(QLatin1String("nan"), Qt::CaseInsensitive) || text.contains(QLatin1String("inf"), Qt::CaseInsensitive))
        Fail(what);
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        if (text[i] == u'-' && text[i + 1].isDigit())
            Fail(what);
}

bool FiniteOrUnknown(double v)
{
    return v == -1 || (std::isfinite(v) && v >= 0);
}

void CheckRound(const DeliveryRound& round)
{
    for (double v : {round.distanceM, round.topKmh, round.farthestM})
        if (!std::isfinite(v) || v < 0)
            Fail("a round's distance, top speed or farthest point", v);
    if (round.durationMs() < 0)
        Fail("a round's duration", double(round.durationMs()));
    for (const RoundStop& stop : round.stops)
        if (stop.durationMs < 0)
            Fail("a stop's duration", double(stop.durationMs));
}

void CheckTrack(const MemberTrack& track, qint64 now)
{
    if (!FiniteOrUnknown(track.speedKmh()))
        Fail("speed", track.speedKmh());
    if (!FiniteOrUnknown(track.storeDistance()))
        Fail("store distance", track.storeDistance());
    if (!std::isfinite(track.dayDistanceM()) || track.dayDistanceM() < 0)
        Fail("day's distance", track.dayDistanceM());
    if (track.dayRounds() < 0)
        Fail("day's rounds", track.dayRounds());
    if (track.reportAge(now) < -1 || (!track.reported() && track.reportAge(now) != -1))
        Fail("report age", double(track.reportAge(now)));
    if (track.movedAge(now) < -1)
        Fail("moved age", double(track.movedAge(now)));
}

// FUZZ_RULES_TRACE=1 prints what the rules said, to read what an input does.
const bool g_trace = qEnvironmentVariableIsSet("FUZZ_RULES_TRACE");

void CheckNotes(std::vector<TrackNote>& notes)
{
    for (const TrackNote& note : notes) {
        if (g_trace)
            std::fprintf(stderr, "%s: %s\n", qPrintable(note.kind), qPrintable(note.text));
        if (note.kind.isEmpty())
            Fail("a note without a kind");
        CheckText(note.text, "a note's text");
    }
    notes.clear();
}

// The list as the link and the window drive it, on the fuzzer's clocks.
struct List {
    explicit List(const qint64& now, const qint64& wall)
    {
        model.setClock([&now] { return now; });
        model.setWallClock([&wall] { return wall; });
        QObject::connect(&model, &StaffListModel::staffEvent, [](const StaffEvent& e) {
            if (g_trace)
                std::fprintf(stderr, "list %s %s: %s\n", qPrintable(e.phone), qPrintable(e.kind), qPrintable(e.text));
            CheckText(e.text, "an event's text");
        });
        QObject::connect(&model, &StaffListModel::roundEnded,
                         [](const QString&, const QString&, const DeliveryRound& round) { CheckRound(round); });
    }
    void setRules(const TrackRules& rules)
    {
        model.setFreshnessLimits(rules.freshness);
        model.setMotionLimits(rules.motion);
        model.setTrackRules(rules);
    }
    int row(Bytes& in) const { return in.u8() % model.rowCount(); }
    void check(qint64 now) const
    {
        if (model.rowCount() < 1)
            Fail("the list lost its last row");
        for (int row = 0; row < model.rowCount(); ++row) {
            CheckTrack(*model.track(row), now);
            for (int column = StaffColumn::Age; column < StaffListModel::kColumns; ++column)
                CheckText(model.text(row, column), "a computed cell");
        }
    }
    StaffListModel model{0};
};

QString CellText(Bytes& in)
{
    return in.u8() < 0x80 ? QString::fromLatin1(in.pick(kCellTexts)) : QString::number(in.s64());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Never destroyed: libFuzzer leaves through exit(), after Qt's own globals are gone.
    static QCoreApplication* app = new QCoreApplication(*argc, *argv);
    Q_UNUSED(app);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in(data, size);
    qputenv("TZ", in.pick(kZones));
    TrackRules rules;
    for (int which = 0; which < 12; ++which)
        SetRule(rules, which, in);
    qint64 now = in.u8() < 0x80 ? 1'000'000 : in.pick(kMoments);
    qint64 wall = in.u8() < 0x80 ? 1'714'521'600'000 : in.pick(kMoments);

    std::vector<std::unique_ptr<MemberTrack>> tracks;
    std::array<Position, kMembers> last;
    for (int m = 0; m < kMembers; ++m)
        tracks.push_back(std::make_unique<MemberTrack>(&rules));
    Position store;
    List list(now, wall);
    list.setRules(rules);
    std::vector<TrackNote> notes;
    PositionFilter filter(&rules.maxPlausibleKmh);
    qint64 pushed = 0;
    qint64 passed = 0;
    std::array<PathPoint, PositionFilter::kHeld + 1> recent{};

    while (!in.empty()) {
        const uint8_t op = in.u8();
        const int m = in.u8() % kMembers;
        MemberTrack& track = *tracks[size_t(m)];
        switch (op % 23) {
        case 0: {
            const Position at = Place(in, store, last[size_t(m)]);
            if (at)
                last[size_t(m)] = at;
            track.report(now, wall, at, notes);
            break;
        }
        case 1:
            track.report(now, wall, std::nullopt, notes);
            break;
        case 2:
            track.tick(now, wall, notes);
            break;
        case 3:
            for (auto& t : tracks)
                t->tick(now, wall, notes);
            break;
        case 4:
            now = Step(now, in);
            break;
        case 5:
            wall = Step(wall, in);
            break;
        case 6: {
            // Time passing, both clocks together.
            const qint64 passed = qint64(in.bits(2)) * (in.u8() % 4 == 0 ? 1000 : 1);
            now = Add(now, passed);
            wall = Add(wall, passed);
            break;
        }
        case 7:
            store = in.u8() % 4 == 0 ? std::nullopt : Place(in, store, store);
            for (auto& t : tracks)
                t->setStore(store);
            break;
        case 8:
            track.leave(wall);
            break;
        case 9:
            track.restoreDayRounds(Day(in, track.day(), wall), Rounds(in));
            break;
        case 10:
            SetRule(rules, in.u8(), in);
            list.setRules(rules);
            break;
        case 11:
            qputenv("TZ", in.pick(kZones));
            break;
        case 12: {
            // A ride: a second or two on, a few metres further.
            const qint64 passed = 500 + qint64(in.u8()) * 10;
            now = Add(now, passed);
            wall = Add(wall, passed);
            const auto from = last[size_t(m)] ? *last[size_t(m)] : store ? *store : std::pair<qint64, qint64>{300'000, 500'000};
            last[size_t(m)] = std::pair{Add(from.first, qint64(int8_t(in.u8()))), Add(from.second, qint64(int8_t(in.u8())))};
            track.report(now, wall, last[size_t(m)], notes);
            break;
        }
        case 13: {
            const int row = list.row(in);
            const int columns[] = {StaffColumn::Name, StaffColumn::Phone, StaffColumn::X, StaffColumn::Y,
                                   StaffColumn::LastSeen, StaffColumn::State};
            const int column = in.pick(columns);
            list.model.setText(row, column, column == StaffColumn::Phone ? QString::fromLatin1(in.pick(kPhones)) : CellText(in));
            break;
        }
        case 14:
            list.model.markReported(list.row(in));
            break;
        case 15:
            list.model.refreshAges();
            break;
        case 16:
            switch (in.u8() % 3) {
            case 0:
                list.model.appendRow();
                break;
            case 1:
                list.model.ClearGridRow(list.row(in));
                break;
            default:
                list.model.setRowCount(in.u8() % 6);
                break;
            }
            break;
        case 17: {
            const Position at = Place(in, store, store);
            if (at)
                list.model.setStorePosition(at->first, at->second);
            break;
        }
        case 20:
            track.cutOff();
            break;
        case 21: {
            // The position filter on its own: what it lets through is what it was given, in
            // order, never more than it holds and the point itself.
            const Position at = Place(in, store, last[size_t(m)]);
            if (!at)
                break;
            PositionFilter::Out out;
            const PathPoint point{now, wall, at->first, at->second};
            recent[size_t(pushed % recent.size())] = point;
            const int taken = filter.push(point, out);
            if (taken < 0 || taken > PositionFilter::kHeld + 1)
                Fail("points let through", taken);
            pushed += 1;
            passed += taken;
            for (int i = 0; i < taken; ++i) {
                const PathPoint& p = out[size_t(i)].point;
                const bool given = std::any_of(recent.begin(), recent.begin() + std::min<qint64>(pushed, qint64(recent.size())),
                                               [&p](const PathPoint& r) { return r.now == p.now && r.x == p.x && r.y == p.y; });
                if (!given)
                    Fail("a point the filter was not given", double(p.x));
            }
            if (passed + filter.setAside() > pushed)
                Fail("points out of the filter", passed + filter.setAside());
            if (taken > 0 && (filter.last().now != out[size_t(taken - 1)].point.now))
                Fail("the filter's last point", filter.last().now);
            break;
        }
        case 22:
            filter.expire(now);
            break;
        case 18:
            list.model.restoreDayRounds(Day(in, list.model.track(0)->day(), wall),
                                        {{QString::fromLatin1(in.pick(kPhones)), Rounds(in)}});
            break;
        default: {
            // A staff line as the link handles it: the position cells, the phone, the report.
            const int row = list.row(in);
            list.model.setText(row, StaffColumn::X, CellText(in));
            list.model.setText(row, StaffColumn::Y, CellText(in));
            list.model.setText(row, StaffColumn::Phone, QString::fromLatin1(in.pick(kPhones)));
            list.model.markReported(row);
            break;
        }
        }
        CheckNotes(notes);
        for (auto& t : tracks) {
            CheckTrack(*t, now);
            for (const DeliveryRound& round : t->takeEndedRounds()) {
                if (g_trace)
                    std::fprintf(stderr, "round %s: %.0f m, %lld ms, %lld stops\n", round.finished ? "finished" : "cut",
                                 round.distanceM, round.durationMs(), qint64(round.stops.size()));
                CheckRound(round);
            }
        }
        list.check(now);
    }
    return 0;
}
