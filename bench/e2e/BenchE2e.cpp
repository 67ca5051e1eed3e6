// The whole monitor under load, end to end: per level and drawing path a fresh monitor (its
// start-up code in a process of its own, with the reference map page in the browser's own
// renderer processes) logged in against ridewatch-sim and fed by a loopback dispatch server
// that streams staff positions and asks for the map centre once a second. The drawing paths:
// offscreen (nothing painted on a screen), and on the benchmark's own Xvfb with Mesa's
// software OpenGL, as on a PC without a GPU, once with render_backend=opengl and once with
// the monitor's own choice.
//
//   bench_e2e [--seconds N] [--levels STAFF/RATE,...] [--burst STAFF] [--paths PLATFORM:BACKEND,...]
//             [--page-query QUERY] [--map-dir DIR]
//
// RIDEWATCH_E2E_SECONDS sets the stream length when run through `make bench`.

#include "Levels.h"
#include "MonitorSession.h"
#include "PrivateDisplay.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace {

// The defaults stand for each option left out. A level pairs the number of staff with the lines
// sent per second, so {300, 150} streams 150 lines a second for 300 staff.
struct Options {
    int seconds = 15;
    QList<QPair<int, double>> levels{{300, 150}, {1000, 1000}, {10000, 2000}, {5000, 5000}};
    int burst = 20000;
    QList<DrawingPath> paths{{QStringLiteral("offscreen"), QStringLiteral("auto")},
                             {QStringLiteral("xvfb"), QStringLiteral("opengl")},
                             {QStringLiteral("xvfb"), QStringLiteral("auto")}};
    QString pageQuery;
    QString mapDir;
};

// Later sources win: the built-in defaults first, then the environment, then the command line.
Options ParseOptions(const QStringList& arguments)
{
    Options options;
    // An unset or non-numeric variable reads as 0 and leaves the default of 15 seconds.
    if (const int s = qEnvironmentVariableIntValue("RIDEWATCH_E2E_SECONDS"); s > 0)
        options.seconds = s;
    QCommandLineParser parser;
    parser.addOptions({
        {QStringLiteral("seconds"), QStringLiteral("Length of each stream (default 15)."), QStringLiteral("n")},
        {QStringLiteral("levels"), QStringLiteral("Stream levels, staff/lines-per-second, comma separated; empty for none."), QStringLiteral("list")},
        {QStringLiteral("burst"), QStringLiteral("Staff joining at once (default 20000; 0: skip)."), QStringLiteral("n")},
        {QStringLiteral("paths"), QStringLiteral("Drawing paths, platform (offscreen, xvfb):render_backend (auto, opengl, software), comma separated (default offscreen:auto,xvfb:opengl,xvfb:auto)."), QStringLiteral("list")},
        {QStringLiteral("page-query"), QStringLiteral("Query appended to the map page's address."), QStringLiteral("query")},
        {QStringLiteral("map-dir"), QStringLiteral("Map page folder to serve instead of the reference page (it needs leaflet/ beside it)."), QStringLiteral("dir")},
    });
    // Options meant for the other benchmarks of `make bench` are not this program's concern.
    parser.parse(arguments);
    // Text that is no number converts to 0 and is raised to 1, so a stream lasts at least a
    // second.
    if (parser.isSet(QStringLiteral("seconds")))
        options.seconds = std::max(1, parser.value(QStringLiteral("seconds")).toInt());
    if (parser.isSet(QStringLiteral("levels"))) {
        // Cleared first, so that the given list replaces the defaults instead of adding to them;
        // an empty value then leaves no level and main skips the streams.
        options.levels.clear();
        for (const QString& level : parser.value(QStringLiteral("levels")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList parts = level.split(QLatin1Char('/'));
            // Entries not of the form staff/rate with both above zero are dropped silently:
            // "300/150,abc,1000/0" keeps only 300 staff at 150 lines a second.
            if (parts.size() == 2 && parts[0].toInt() > 0 && parts[1].toDouble() > 0)
                options.levels.append({parts[0].toInt(), parts[1].toDouble()});
        }
    }
    if (parser.isSet(QStringLiteral("paths"))) {
        options.paths.clear();
        static const QStringList platforms{QStringLiteral("offscreen"), QStringLiteral("xvfb")};
        static const QStringList backends{QStringLiteral("auto"), QStringLiteral("opengl"), QStringLiteral("software")};
        for (const QString& path : parser.value(QStringLiteral("paths")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList parts = path.split(QLatin1Char(':'));
            // Both halves must be known words, since they select the platform and backend of a
            // run. A wrong entry is named on stderr and the remaining paths still run.
            if (parts.size() == 2 && platforms.contains(parts[0]) && backends.contains(parts[1]))
                options.paths.append({parts[0], parts[1]});
            else
                std::fprintf(stderr, "bench_e2e: no such drawing path \"%s\"\n", qPrintable(path));
        }
    }
    // Negative numbers and text become 0, which main takes as "skip the burst".
    if (parser.isSet(QStringLiteral("burst")))
        options.burst = std::max(0, parser.value(QStringLiteral("burst")).toInt());
    options.pageQuery = parser.value(QStringLiteral("page-query"));
    options.mapDir = parser.value(QStringLiteral("map-dir"));
    return options;
}

// Nearest-rank percentile for p from 0 to 1. The list is taken by value because it is sorted here,
// which leaves the caller's order of measurement alone. An empty list gives 0, so a stream without
// answers prints zeros.
double Percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // Adding 0.5 before the cut rounds to the nearest index. With 15 delays, p = 0.95 gives 0.95 *
    // 14 + 0.5 = 13.8, index 13, the second largest; p = 1.0 gives 14.5, index 14, the maximum.
    const qsizetype at = std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5));
    return values[at];
}

double Mib(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

// Returns the bytes by value: the callers use constData() inside the printf call itself, where the
// temporary lives until the statement ends.
QByteArray CountText(const LevelResult& r)
{
    return (r.count.list + QLatin1Char('/') + QString::number(r.count.markers)).toUtf8();
}

void PrintStreamHeader(int seconds)
{
    std::printf("Streams of %d s (answer: delay of the ZM0080 answer, asked once a second; CPU: share of one core\n"
                "over the stream; helpers: the browser's processes, renderer included; X: the X server; drawn: how\n"
                "the monitor drew the map view; join: all staff joining before the stream; drain: the backlog left\n"
                "at its end; load: the machine's 1-minute load average; list/markers after the level)\n",
                seconds);
    // The column widths here must match those of the row format in PrintStream, or the table goes
    // out of line.
    std::printf("%-13s %-16s %-8s %6s %7s %7s %7s %7s %7s %6s %6s %6s %6s %5s %7s %8s %5s %s\n", "staff / rate", "path",
                "drawn", "join s", "p50 ms", "p95 ms", "max ms", "sent", "handled", "drain", "mon %", "help %", "sum %",
                "X %", "mon MiB", "help MiB", "load", "list/markers");
    // Flushed after each part of the table, so that progress shows during long runs even when
    // stdout is a pipe or a file.
    std::fflush(stdout);
}

// One table row per finished stream. A failed run prints its name, path and reason only, as its
// measurements would mean nothing.
void PrintStream(const LevelResult& r)
{
    if (!r.error.isEmpty()) {
        std::printf("%-13s %-16s failed: %s\n", qPrintable(r.name), qPrintable(r.path), qPrintable(r.error));
    } else {
        // The core figures are fractions of one core and become percentages here: 1.5 cores print
        // as 150.0, so values above 100 are normal. The casts to long long match %lld whatever
        // type the counters have.
        std::printf("%-13s %-16s %-8s %6.2f %7.1f %7.1f %7.1f %7lld %7lld %6.2f %6.1f %6.1f %6.1f %5.1f %7.0f %8.0f %5.2f %s%s\n",
                    qPrintable(r.name), qPrintable(r.path), qPrintable(r.drawnBy), r.joinSeconds,
                    Percentile(r.delaysMs, 0.5), Percentile(r.delaysMs, 0.95), Percentile(r.delaysMs, 1.0),
                    static_cast<long long>(r.linesSent), static_cast<long long>(r.linesHandled), r.drainSeconds,
                    r.monitorCores * 100, r.rendererCores * 100, (r.monitorCores + r.rendererCores) * 100,
                    r.xServerCores * 100, Mib(r.monitorRss), Mib(r.rendererRss), r.load, CountText(r).constData(),
                    r.lostConnection ? " (connection lost)" : "");
    }
    std::fflush(stdout);
}

void PrintBurstHeader()
{
    std::printf("\nStaff joining at once (window: until the monitor answers ZM0080 sent right behind them;\n"
                "total: until the monitor and the browser are quiet; CPU in seconds)\n");
    std::printf("%-18s %-16s %-8s %9s %9s %9s %9s %7s %8s %8s %5s %s\n", "staff", "path", "drawn", "window s", "total s",
                "mon cpu", "help cpu", "X cpu", "mon MiB", "help MiB", "load", "list/markers");
    std::fflush(stdout);
}

// Reads the same result type as PrintStream, but with the burst's meaning: the core fields hold
// CPU seconds and are printed without the factor 100, and joinSeconds is the window until the
// answer.
void PrintBurst(const LevelResult& r)
{
    if (!r.error.isEmpty())
        std::printf("%-18s %-16s failed: %s\n", qPrintable(r.name), qPrintable(r.path), qPrintable(r.error));
    else
        std::printf("%-18s %-16s %-8s %9.2f %9.2f %9.2f %9.2f %7.2f %8.0f %8.0f %5.2f %s%s\n", qPrintable(r.name),
                    qPrintable(r.path), qPrintable(r.drawnBy), r.joinSeconds, r.settleSeconds, r.monitorCores,
                    r.rendererCores, r.xServerCores, Mib(r.monitorRss), Mib(r.rendererRss), r.load,
                    CountText(r).constData(), r.lostConnection ? " (connection lost)" : "");
    std::fflush(stdout);
}

// Each path's monitor and browser CPU over that of render_backend=opengl (the path Qt takes by
// itself) on the same platform in the same level: below 1 draws cheaper.
void PrintAgainstOpenGL(const QList<LevelResult>& results)
{
    // The heading waits for the first pair found, so a run with nothing to compare prints no empty
    // section.
    bool header = false;
    for (const LevelResult& r : results) {
        if (!r.error.isEmpty() || r.path.endsWith(QLatin1String(":opengl")))
            continue;
        // "xvfb:auto" yields "xvfb", which makes "xvfb:opengl" its base. With the default paths,
        // offscreen:auto gets no line, because offscreen:opengl is not among them.
        const QString platform = r.path.section(QLatin1Char(':'), 0, 0);
        for (const LevelResult& base : results) {
            if (base.name != r.name || !base.error.isEmpty() || base.path != platform + QStringLiteral(":opengl"))
                continue;
            if (!header) {
                std::printf("\nAgainst render_backend=opengl on the same platform (monitor + browser CPU)\n");
                header = true;
            }
            const double cpu = r.monitorCores + r.rendererCores;
            const double baseCpu = base.monitorCores + base.rendererCores;
            // For example, 0.6 + 0.9 cores against a base of 2.0 prints 0.75. A base without any
            // measured CPU prints 0.00 instead of dividing by zero.
            std::printf("%-18s %-16s %s %s: %.2f\n", qPrintable(r.name), qPrintable(r.path), qPrintable(r.drawnBy),
                        qPrintable(QStringLiteral("against %1").arg(base.path)), baseCpu > 0 ? cpu / baseCpu : 0.0);
        }
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    // Must exist before the arguments and the program's folder are asked for below.
    QCoreApplication app(argc, argv);
    const Options options = ParseOptions(QCoreApplication::arguments());
    MonitorSession session(QCoreApplication::applicationDirPath(), options.pageQuery, options.mapDir);
    if (!session.startWebService()) {
        std::fprintf(stderr, "bench_e2e: ridewatch-sim did not start\n");
        return 1;
    }
    PrivateDisplay display;
    // The X server is started once for all runs, and only if some path needs it. When it fails to
    // start, the benchmark goes on, so the offscreen paths still give results.
    if (std::any_of(options.paths.cbegin(), options.paths.cend(),
                    [](const DrawingPath& p) { return p.platform == QLatin1String("xvfb"); })) {
        QString error;
        if (display.start(&error))
            session.setDisplay(display.name(), display.pid());
        else
            std::fprintf(stderr, "bench_e2e: %s; the xvfb paths fail\n", qPrintable(error));
    }
    QList<LevelResult> results;
    if (!options.levels.isEmpty()) {
        PrintStreamHeader(options.seconds);
        // The paths of one level run back to back, so that they meet the same load.
        for (const auto& [staff, rate] : options.levels) {
            for (const DrawingPath& path : options.paths) {
                // Kept for the comparison at the end, and printed at once so that each row appears
                // before the next run begins.
                results.append(RunStream(session, path, staff, rate, options.seconds));
                PrintStream(results.last());
            }
        }
    }
    // Burst results are printed but not collected, so the closing comparison covers the streams
    // alone.
    if (options.burst > 0) {
        PrintBurstHeader();
        for (const DrawingPath& path : options.paths)
            PrintBurst(RunJoinBurst(session, path, options.burst));
    }
    PrintAgainstOpenGL(results);
    // Failed runs are reported in their own rows and do not change the exit code; 1 is returned
    // when the web service did not start.
    return 0;
}
