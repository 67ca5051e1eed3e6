// ridewatch-geo's number text: FixedToChars against std::to_chars (fixed, 10 and 4
// decimals) and DecimalFromChars against std::from_chars on the same 100,000 values, as the
// command-line tool reads ("X Y" lines) and writes them. Each *Ratio benchmark times both in every
// iteration by thread CPU time and reports ours / theirs (below 1: ours is faster), after
// checking that both give the same characters or the same doubles.

#include "geo/DecimalReader.h"
#include "geo/FixedDecimal.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <time.h>

namespace {

// Must stay even: values are made and printed in pairs, and the loop in Values writes result[i +
// 1], which would run past the end with an odd count. 100,000 values make 50,000 "X Y" lines.
constexpr int kValueCount = 100000;

// Converted points as the tool writes them: degrees around Korea, KATEC metres.
const std::vector<double>& Values(bool degrees)
{
    // The generator is seeded afresh with a constant on each call, so a rerun of the same build
    // measures the same numbers.
    static const auto make = [](bool deg) {
        std::mt19937_64 random(26200);
        std::uniform_real_distribution<double> lon(124.0, 132.0), lat(33.0, 43.0);
        std::uniform_real_distribution<double> easting(100000.0, 700000.0), northing(100000.0, 1200000.0);
        std::vector<double> result(kValueCount);
        for (int i = 0; i < kValueCount; i += 2) {
            result[i] = deg ? lon(random) : easting(random);
            result[i + 1] = deg ? lat(random) : northing(random);
        }
        return result;
    };
    // Both sets are built on the first call, whichever is asked for, and then kept. WriteRatio and
    // ReadRatio fetch their data before their timed loops, so this cost stays out of the results.
    static const std::vector<double> deg = make(true), metres = make(false);
    return degrees ? deg : metres;
}

// Numbers as the tool reads them: "X Y" lines, in one buffer.
struct Texts {
    std::string buffer;
    // Offsets rather than pointers, because buffer moves its storage as it grows. The length
    // leaves out the newline, so a reader's end is the end of the second number.
    std::vector<std::pair<std::size_t, std::size_t>> lines; // offset, length
};

enum class InputKind { WholeMetres, TenDecimals, Shortest };

const Texts& Inputs(InputKind kind)
{
    static const auto make = [](InputKind k) {
        Texts t;
        // Only WholeMetres starts from the metre values; the other two kinds print the same
        // degrees in different ways.
        const std::vector<double>& values = Values(k != InputKind::WholeMetres);
        char text[128];
        for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
            char* p = text;
            for (double v : {values[i], values[i + 1]}) {
                // p is still at the start only for the first number, so the space goes between the
                // two and not in front of the line.
                if (p != text)
                    *p++ = ' ';
                // llround gives an integer, which picks the integer to_chars: digits only, without
                // a decimal point.
                if (k == InputKind::WholeMetres)
                    p = std::to_chars(p, text + sizeof text, std::llround(v)).ptr;
                else if (k == InputKind::TenDecimals)
                    p = std::to_chars(p, text + sizeof text, v, std::chars_format::fixed, 10).ptr;
                else
                    p = std::to_chars(p, text + sizeof text, v).ptr; // up to 17 significant digits
            }
            // The offset has to be taken before the append. A first line "412345 987654" is stored
            // as {0, 13}; with its newline, the next one starts at 14.
            t.lines.emplace_back(t.buffer.size(), static_cast<std::size_t>(p - text));
            t.buffer.append(text, p);
            t.buffer += '\n';
        }
        return t;
    };
    static const Texts whole = make(InputKind::WholeMetres), ten = make(InputKind::TenDecimals),
                       shortest = make(InputKind::Shortest);
    return kind == InputKind::WholeMetres ? whole : kind == InputKind::TenDecimals ? ten : shortest;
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
        // Whole nanoseconds in 64-bit arithmetic: 2 s and 5 ns become 2000000005, with no rounding
        // before two readings are subtracted.
        return time_point(duration(std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec));
    }
};

// The side is chosen at compile time, so neither loop carries a branch or an indirect call that
// would be timed along with the conversion.
template <bool Ours>
std::size_t WriteAll(const std::vector<double>& values, int precision, std::vector<char>& out)
{
    char* p = out.data();
    char* const end = out.data() + out.size();
    for (double v : values) {
        if constexpr (Ours)
            p = FixedToChars(p, end, v, precision).ptr;
        else
            p = std::to_chars(p, end, v, std::chars_format::fixed, precision).ptr;
        *p++ = '\n';
    }
    // Nothing in the timed loop reads the text, so these two lines make the compiler treat the
    // buffer as used and keep the writes.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    return static_cast<std::size_t>(p - out.data());
}

template <bool Ours>
std::from_chars_result Read(const char* first, const char* last, double& value)
{
    if constexpr (Ours)
        return DecimalFromChars(first, last, value);
    else
        return std::from_chars(first, last, value, std::chars_format::general);
}

// Each line as the tool reads it: the first number up to the line's end, one space, the
// second number up to the line's end.
template <bool Ours>
double ReadAll(const Texts& texts, std::vector<double>& out)
{
    const char* const base = texts.buffer.data();
    for (std::size_t i = 0; i < texts.lines.size(); ++i) {
        const char* const first = base + texts.lines[i].first;
        const char* const last = first + texts.lines[i].second;
        // The first read gets the whole line as its range and has to stop at the space by itself.
        // Its ptr is then that space, and next + 1 is where the second number starts.
        const char* const next = Read<Ours>(first, last, out[2 * i]).ptr;
        Read<Ours>(next + 1, last, out[2 * i + 1]);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    return out[0];
}

void WriteRatio(benchmark::State& state, bool degrees, int precision)
{
    using Clock = ThreadCpuClock;
    const std::vector<double>& values = Values(degrees);
    // 40 bytes a value is ample: a degree value takes at most 15 with its newline
    // ("131.0123456789" is 14) and a metre value 13. WriteAll relies on this room, since it adds
    // the newline without comparing p with end.
    std::vector<char> ours(values.size() * 40), theirs(values.size() * 40);
    const std::size_t oursLength = WriteAll<true>(values, precision, ours);
    const std::size_t theirsLength = WriteAll<false>(values, precision, theirs);
    // Equal lengths come first, so that memcmp over oursLength covers the whole of both texts.
    if (oursLength != theirsLength || std::memcmp(ours.data(), theirs.data(), oursLength) != 0) {
        state.SkipWithError("FixedToChars and std::to_chars wrote different text");
        return;
    }
    std::chrono::duration<double> oursTime{}, theirsTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        WriteAll<true>(values, precision, ours);
        // t1 ends one side and starts the other, so the two intervals meet without a gap or an
        // overlap.
        const auto t1 = Clock::now();
        WriteAll<false>(values, precision, theirs);
        const auto t2 = Clock::now();
        oursTime += t1 - t0;
        theirsTime += t2 - t1;
    }
    // Values converted by one side over the whole run. With 10 iterations that is 1,000,000, so
    // 0.02 s of CPU time comes out as 20 ns a value.
    const double count = double(state.iterations()) * double(values.size());
    state.counters["ours_ns"] = oursTime.count() * 1e9 / count;
    state.counters["to_chars_ns"] = theirsTime.count() * 1e9 / count;
    // Dividing one duration by another gives a plain number: 0.02 s against 0.04 s is 0.5.
    state.counters["ratio"] = oursTime / theirsTime;
    // Doubled because each iteration converts every value twice, once by each side.
    state.SetItemsProcessed(std::int64_t(count) * 2);
}

void ReadRatio(benchmark::State& state, InputKind kind)
{
    using Clock = ThreadCpuClock;
    const Texts& texts = Inputs(kind);
    std::vector<double> ours(texts.lines.size() * 2), theirs(texts.lines.size() * 2);
    ReadAll<true>(texts, ours);
    ReadAll<false>(texts, theirs);
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // Bits are compared instead of using ==, which would take 0.0 and -0.0 as equal and a NaN
        // as different from itself.
        if (std::bit_cast<std::uint64_t>(ours[i]) != std::bit_cast<std::uint64_t>(theirs[i])) {
            state.SkipWithError("DecimalFromChars and std::from_chars read different doubles");
            return;
        }
    }
    std::chrono::duration<double> oursTime{}, theirsTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ReadAll<true>(texts, ours);
        const auto t1 = Clock::now();
        ReadAll<false>(texts, theirs);
        const auto t2 = Clock::now();
        oursTime += t1 - t0;
        theirsTime += t2 - t1;
    }
    // Counts numbers, not lines: ours holds two for each line, so the times are per number read.
    const double count = double(state.iterations()) * double(ours.size());
    state.counters["ours_ns"] = oursTime.count() * 1e9 / count;
    state.counters["from_chars_ns"] = theirsTime.count() * 1e9 / count;
    state.counters["ratio"] = oursTime / theirsTime;
    state.SetItemsProcessed(std::int64_t(count) * 2);
}

void BM_WriteDegreesRatio(benchmark::State& state) { WriteRatio(state, true, 10); }
void BM_WriteMetresRatio(benchmark::State& state) { WriteRatio(state, false, 4); }
void BM_ReadWholeMetresRatio(benchmark::State& state) { ReadRatio(state, InputKind::WholeMetres); }
void BM_ReadTenDecimalsRatio(benchmark::State& state) { ReadRatio(state, InputKind::TenDecimals); }
void BM_ReadShortestRatio(benchmark::State& state) { ReadRatio(state, InputKind::Shortest); }

// The time the library prints for a benchmark covers both sides together; only the counters tell
// them apart. The minimum of one second spreads the sums over more iterations.
BENCHMARK(BM_WriteDegreesRatio)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WriteMetresRatio)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadWholeMetresRatio)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadTenDecimalsRatio)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadShortestRatio)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
