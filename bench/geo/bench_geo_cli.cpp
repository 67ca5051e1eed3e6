// ridewatch-geo against PROJ's cct, the real programs side by side on the same 1,000,000
// points and the same pipelines (shared/proj-pipelines.md): KATEC (Bessel) metres to WGS84
// degrees with 10 decimals, and WGS84 degrees to KATEC metres with 4. Each iteration runs
// every program once on the same input file, output to a file, and counts each child's CPU
// time (user + system, from wait4); `ratio` is ridewatch-geo's time over cct's.
//
// RIDEWATCH_GEO_BEFORE=/path/to/an/older/ridewatch-geo adds that binary to every iteration
// (`before_ratio`, against the same cct runs), and its output must be byte for byte the one
// of the current binary. Before the timing, the current binary's points are checked against
// cct's: within 1e-8 degree or 1 mm.

#include "geo/GeoConv.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kPointCount = 1000000;

constexpr const char* kKatecToWgsPipeline =
    "+proj=pipeline"
    " +step +inv +proj=tmerc +lat_0=38 +lon_0=128 +k=0.9999 +x_0=400000 +y_0=600000"
    " +a=6377397.155 +b=6356078.96325 +approx"
    " +step +proj=molodensky +a=6377397.155 +b=6356078.96325"
    " +da=739.845 +df=1.00375573659495e-05 +dx=-128 +dy=481 +dz=664"
    " +step +proj=unitconvert +xy_in=rad +xy_out=deg";

constexpr const char* kWgsToKatecPipeline =
    "+proj=pipeline"
    " +step +proj=unitconvert +xy_in=deg +xy_out=rad"
    " +step +proj=molodensky +a=6378137.0 +b=6356752.3142"
    " +da=-739.845 +df=-1.00375573659495e-05 +dx=128 +dy=-481 +dz=-664"
    " +step +proj=tmerc +lat_0=38 +lon_0=128 +k=0.9999 +x_0=400000 +y_0=600000"
    " +a=6377397.155 +b=6356078.96325 +approx";

struct Direction {
    const char* from;
    const char* to;
    const char* pipeline;
    int decimals;
    double tolerance;
};

const Direction kKatecToWgs{"bessel:katec", "wgs84:geographic", kKatecToWgsPipeline, 10, 1e-8};
const Direction kWgsToKatec{"wgs84:geographic", "bessel:katec", kWgsToKatecPipeline, 4, 1e-3};

// A folder of this run's files, removed at the end.
class Scratch {
public:
    Scratch()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_geo_cli.XXXXXX";
        if (mkdtemp(pattern.data()))
            m_dir = pattern;
    }
    ~Scratch()
    {
        for (const std::string& f : m_files)
            std::remove(f.c_str());
        if (!m_dir.empty())
            rmdir(m_dir.c_str());
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    bool ok() const { return !m_dir.empty(); }
    std::string File(const std::string& name)
    {
        std::string path = m_dir + "/" + name;
        if (std::find(m_files.begin(), m_files.end(), path) == m_files.end())
            m_files.push_back(path);
        return path;
    }

private:
    std::string m_dir;
    std::vector<std::string> m_files;
};

Scratch& TheScratch()
{
    static Scratch scratch;
    return scratch;
}

// The input of one direction: random positions within 3 degrees of the grid's central
// meridian (where the series and PROJ agree), as the dispatch server sends them (whole
// KATEC metres) or as the tool writes degrees (10 decimals).
std::string InputFile(const Direction& d)
{
    const bool fromKatec = &d == &kKatecToWgs;
    const std::string path = TheScratch().File(fromKatec ? "katec.txt" : "wgs.txt");
    struct stat st{};
    if (stat(path.c_str(), &st) == 0)
        return path;
    const TGeoConv toKatec(GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC);
    std::mt19937_64 random(26200);
    std::uniform_real_distribution<double> lon(125.0, 131.0), lat(33.0, 43.0);
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return {};
    for (int i = 0; i < kPointCount; ++i) {
        const double x = lon(random), y = lat(random);
        if (fromKatec) {
            double e, n;
            toKatec.Conv(x, y, e, n);
            std::fprintf(f, "%.0f %.0f\n", std::round(e), std::round(n));
        } else {
            std::fprintf(f, "%.10f %.10f\n", x, y);
        }
    }
    return std::fclose(f) == 0 ? path : std::string();
}

struct RunResult {
    bool ok = false;
    double cpuSeconds = 0;
};

// Runs argv with standard input from `in` and standard output to `out`, standard error
// thrown away; the child's user + system CPU time.
RunResult RunProgram(const std::vector<std::string>& args, const std::string& in, const std::string& out)
{
    RunResult result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return result;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return result;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.cpuSeconds = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6 +
                        double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
    return result;
}

std::vector<std::string> OursArgs(const std::string& program, const Direction& d) { return {program, d.from, d.to}; }

// cct reads "X Y" lines with -z 0 for the height; -d sets the decimals.
std::vector<std::string> CctArgs(const Direction& d)
{
    std::vector<std::string> args{"cct", "-z", "0", "-d", std::to_string(d.decimals)};
    std::istringstream words(d.pipeline);
    for (std::string w; words >> w;)
        args.push_back(w);
    return args;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The largest difference between the first two columns of the two outputs, or -1 when
// they do not line up.
double LargestDifference(const std::string& oursPath, const std::string& cctPath)
{
    std::FILE* a = std::fopen(oursPath.c_str(), "r");
    std::FILE* b = std::fopen(cctPath.c_str(), "r");
    double worst = -1;
    if (a && b) {
        worst = 0;
        char la[256], lb[256];
        int lines = 0;
        while (std::fgets(la, sizeof la, a)) {
            double ax, ay, bx, by;
            if (!std::fgets(lb, sizeof lb, b) || std::sscanf(la, "%lf %lf", &ax, &ay) != 2 ||
                std::sscanf(lb, "%lf %lf", &bx, &by) != 2) {
                worst = -1;
                break;
            }
            worst = std::max({worst, std::fabs(ax - bx), std::fabs(ay - by)});
            ++lines;
        }
        if (lines != kPointCount || std::fgets(lb, sizeof lb, b))
            worst = -1;
    }
    if (a)
        std::fclose(a);
    if (b)
        std::fclose(b);
    return worst;
}

void CliAgainstCct(benchmark::State& state, const Direction& d)
{
    if (!TheScratch().ok()) {
        state.SkipWithError("cannot make a scratch folder");
        return;
    }
    const std::string input = InputFile(d);
    if (input.empty()) {
        state.SkipWithError("cannot write the input file");
        return;
    }
    const char* beforeProgram = std::getenv("RIDEWATCH_GEO_BEFORE");
    const bool withBefore = beforeProgram && *beforeProgram;
    const std::string oursOut = TheScratch().File("ours.txt");
    const std::string beforeOut = TheScratch().File("before.txt");
    const std::string cctOut = TheScratch().File("cct.txt");

    // Same answers first, before the speeds mean anything.
    if (!RunProgram(CctArgs(d), input, cctOut).ok) {
        state.SkipWithError("cct did not run (Debian's proj-bin; scripts/install-deps.sh installs it)");
        return;
    }
    if (!RunProgram(OursArgs(RIDEWATCH_GEO_PROGRAM, d), input, oursOut).ok) {
        state.SkipWithError("ridewatch-geo did not run");
        return;
    }
    const double worst = LargestDifference(oursOut, cctOut);
    state.counters["max_diff"] = worst;
    if (!(worst >= 0 && worst <= d.tolerance)) {
        state.SkipWithError("ridewatch-geo and cct give different points");
        return;
    }
    if (withBefore) {
        if (!RunProgram(OursArgs(beforeProgram, d), input, beforeOut).ok) {
            state.SkipWithError("the RIDEWATCH_GEO_BEFORE program did not run");
            return;
        }
        if (ReadAll(beforeOut) != ReadAll(oursOut)) {
            state.SkipWithError("the RIDEWATCH_GEO_BEFORE program wrote different text");
            return;
        }
    }

    double ours = 0, before = 0, cct = 0;
    for (auto _ : state) {
        RunResult b;
        if (withBefore)
            b = RunProgram(OursArgs(beforeProgram, d), input, beforeOut);
        const RunResult o = RunProgram(OursArgs(RIDEWATCH_GEO_PROGRAM, d), input, oursOut);
        const RunResult c = RunProgram(CctArgs(d), input, cctOut);
        if (!o.ok || !c.ok || (withBefore && !b.ok)) {
            state.SkipWithError("a program failed while timed");
            return;
        }
        ours += o.cpuSeconds;
        before += b.cpuSeconds;
        cct += c.cpuSeconds;
        state.SetIterationTime(o.cpuSeconds);
    }
    const double runs = double(state.iterations());
    state.counters["ours_s"] = ours / runs;
    state.counters["cct_s"] = cct / runs;
    state.counters["ratio"] = ours / cct;
    if (withBefore) {
        state.counters["before_s"] = before / runs;
        state.counters["before_ratio"] = before / cct;
    }
    state.SetItemsProcessed(state.iterations() * kPointCount);
}

void BM_CliKatecToWgsVsCct(benchmark::State& state) { CliAgainstCct(state, kKatecToWgs); }
void BM_CliWgsToKatecVsCct(benchmark::State& state) { CliAgainstCct(state, kWgsToKatec); }

// cct takes about 2.5 s a run: a few iterations, each with every program in it.
BENCHMARK(BM_CliKatecToWgsVsCct)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_CliWgsToKatecVsCct)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
